// One second-order section for two channels, designed by the audio-EQ cookbook. Re-tuning
// changes only the coefficients, never the state, so a filter can glide every block.

export type BiquadType = 'highpass' | 'bandpass' | 'peak' | 'shelf';

/** Design frequencies stop at 0.45 × the rate, below Nyquist's warping. */
const MAX_FREQUENCY_SHARE = 0.45;

export class Biquad {
  b0 = 1;
  b1 = 0;
  b2 = 0;
  a1 = 0;
  a2 = 0;
  private z1L = 0;
  private z2L = 0;
  private z1R = 0;
  private z2R = 0;

  set(type: BiquadType, frequency: number, gainDb: number, q: number, sampleRate: number): void {
    const w0 = (2 * Math.PI * Math.min(frequency, MAX_FREQUENCY_SHARE * sampleRate)) / sampleRate;
    const A = 10 ** (gainDb / 40);
    const alpha = Math.sin(w0) / (2 * q);
    const cw = Math.cos(w0);
    let b0: number, b1: number, b2: number, a0: number, a1: number, a2: number;
    switch (type) {
      case 'highpass':
        b0 = b2 = (1 + cw) / 2;
        b1 = -(1 + cw);
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
        break;
      case 'bandpass':
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
        break;
      case 'peak':
        b0 = 1 + alpha * A;
        b1 = -2 * cw;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cw;
        a2 = 1 - alpha / A;
        break;
      case 'shelf': {
        const e = 2 * Math.sqrt(A) * alpha;
        b0 = A * (A + 1 + (A - 1) * cw + e);
        b1 = -2 * A * (A - 1 + (A + 1) * cw);
        b2 = A * (A + 1 + (A - 1) * cw - e);
        a0 = A + 1 - (A - 1) * cw + e;
        a1 = 2 * (A - 1 - (A + 1) * cw);
        a2 = A + 1 - (A - 1) * cw - e;
        break;
      }
    }
    this.b0 = b0 / a0;
    this.b1 = b1 / a0;
    this.b2 = b2 / a0;
    this.a1 = a1 / a0;
    this.a2 = a2 / a0;
  }

  /** Filters the first n samples of both channels through this section and then `next`, from
   * the inputs into the outputs (which may be the same arrays), the state kept in locals for
   * the block. The four chains are independent within a sample and run in one loop, so the
   * processor overlaps their work; each one's arithmetic is exactly `tick`'s. A section as
   * made, never set, passes its input through unchanged. */
  runPairStereo(next: Biquad, inL: Float64Array, inR: Float64Array, outL: Float64Array, outR: Float64Array, n: number): void {
    const { b0, b1, b2, a1, a2 } = this;
    const { b0: c0, b1: c1, b2: c2, a1: d1, a2: d2 } = next;
    let z1L = this.z1L;
    let z2L = this.z2L;
    let z1R = this.z1R;
    let z2R = this.z2R;
    let w1L = next.z1L;
    let w2L = next.z2L;
    let w1R = next.z1R;
    let w2R = next.z2R;
    for (let i = 0; i < n; i += 1) {
      const xL = inL[i];
      const xR = inR[i];
      const yL = b0 * xL + z1L;
      const yR = b0 * xR + z1R;
      z1L = b1 * xL - a1 * yL + z2L;
      z1R = b1 * xR - a1 * yR + z2R;
      z2L = b2 * xL - a2 * yL;
      z2R = b2 * xR - a2 * yR;
      const vL = c0 * yL + w1L;
      const vR = c0 * yR + w1R;
      w1L = c1 * yL - d1 * vL + w2L;
      w1R = c1 * yR - d1 * vR + w2R;
      w2L = c2 * yL - d2 * vL;
      w2R = c2 * yR - d2 * vR;
      outL[i] = vL;
      outR[i] = vR;
    }
    this.z1L = z1L;
    this.z2L = z2L;
    this.z1R = z1R;
    this.z2R = z2R;
    next.z1L = w1L;
    next.z2L = w2L;
    next.z1R = w1R;
    next.z2R = w2R;
  }

  /** Transposed direct form II, channel 0 or 1. */
  tick(x: number, channel: number): number {
    if (channel === 0) {
      const y = this.b0 * x + this.z1L;
      this.z1L = this.b1 * x - this.a1 * y + this.z2L;
      this.z2L = this.b2 * x - this.a2 * y;
      return y;
    }
    const y = this.b0 * x + this.z1R;
    this.z1R = this.b1 * x - this.a1 * y + this.z2R;
    this.z2R = this.b2 * x - this.a2 * y;
    return y;
  }
}

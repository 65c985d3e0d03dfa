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

  /** Filters the first n samples of one channel, from `input` into `output` (which may be the
   * same): the same arithmetic as `tick`, with the state kept in locals for the block. */
  run(input: Float64Array, output: Float64Array, n: number, channel: number): void {
    const { b0, b1, b2, a1, a2 } = this;
    let z1 = channel === 0 ? this.z1L : this.z1R;
    let z2 = channel === 0 ? this.z2L : this.z2R;
    for (let i = 0; i < n; i += 1) {
      const x = input[i];
      const y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      output[i] = y;
    }
    if (channel === 0) {
      this.z1L = z1;
      this.z2L = z2;
    } else {
      this.z1R = z1;
      this.z2R = z2;
    }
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

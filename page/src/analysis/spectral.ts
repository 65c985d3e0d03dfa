// The signal routines every analysis worker rests on: block-mean resampling, the Hann window,
// an in-place FFT, log-compressed spectral flux and peak chroma. No DOM: the workers and the
// Node tests import this module alike. All arithmetic is 64-bit unless an array says otherwise.
import { hzToMidi } from '../domain/pitch';

/** Rate of the tempo envelope, the key profile and the alignment chroma. */
export const ENVELOPE_RATE = 8000;
/** Rate of the downbeat bands and the chord chroma. */
export const CHROMA_RATE = 11025;

export interface ResampleOptions {
  /**
   * The chroma users compute the ratio first and index with it; the envelope users multiply
   * before dividing. The two differ in the last bit on some block edges.
   */
  ratioFirst?: boolean;
  /** When set, the first non-finite input sample read fails with this message. */
  nonFiniteMessage?: string;
}

/** Averages blocks of input samples; no anti-alias filter beyond the averaging itself. */
export function blockMeanResample(
  samples: Float32Array,
  fromRate: number,
  toRate: number,
  options: ResampleOptions = {},
): Float32Array {
  const n = samples.length;
  const r = fromRate / toRate;
  const ratioFirst = options.ratioFirst === true;
  const length = ratioFirst ? Math.floor(n / r) : Math.floor((n * toRate) / fromRate);
  const out = new Float32Array(Math.max(0, length));
  let a = 0;
  for (let k = 0; k < out.length; k++) {
    const next = ratioFirst ? Math.floor((k + 1) * r) : Math.floor(((k + 1) * fromRate) / toRate);
    const b = Math.max(a + 1, next);
    const stop = Math.min(b, n);
    let sum = 0;
    for (let i = a; i < stop; i++) sum += samples[i];
    out[k] = sum / (b - a);
    a = next;
  }
  // Float32 samples cannot overflow a 64-bit sum of a few, so a non-finite output exactly
  // marks a block with a non-finite sample in it.
  if (options.nonFiniteMessage !== undefined) {
    for (let k = 0; k < out.length; k++) if (!Number.isFinite(out[k])) throw new Error(options.nonFiniteMessage);
  }
  return out;
}

/** The symmetric Hann window: both ends are 0. */
export function hannWindow(size: number): Float64Array {
  const w = new Float64Array(size);
  for (let t = 0; t < size; t++) w[t] = 0.5 - 0.5 * Math.cos((2 * Math.PI * t) / (size - 1));
  return w;
}

/** What every transform of one size shares: the bit-reversal exchanges and each stage's twiddles. */
interface FftPlan {
  /** Where each index goes in bit-reversed order. */
  reversed: Int32Array;
  /** Index pairs to exchange, flattened. */
  swaps: Int32Array;
  /** Twiddles of the stage with half-length h at h − 1 … 2h − 2. */
  twiddleRe: Float64Array;
  twiddleIm: Float64Array;
}

const plans = new Map<number, FftPlan>();

function fftPlan(n: number): FftPlan {
  let plan = plans.get(n);
  if (plan) return plan;
  const reversed = new Int32Array(n);
  const swaps: number[] = [];
  let r = 0;
  for (let t = 1; t < n; t++) {
    let bit = n >> 1;
    while (r & bit) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
    reversed[t] = r;
    if (t < r) swaps.push(t, r);
  }
  // Each stage's twiddles restart at 1 in every block and follow the same rotation recurrence,
  // so one pass per stage yields exactly the values every block would compute again.
  const twiddleRe = new Float64Array(Math.max(0, n - 1));
  const twiddleIm = new Float64Array(Math.max(0, n - 1));
  for (let half = 1; 2 * half <= n; half <<= 1) {
    const theta = -Math.PI / half;
    const stepRe = Math.cos(theta);
    const stepIm = Math.sin(theta);
    let wRe = 1;
    let wIm = 0;
    for (let j = 0; j < half; j++) {
      twiddleRe[half - 1 + j] = wRe;
      twiddleIm[half - 1 + j] = wIm;
      const nextRe = wRe * stepRe - wIm * stepIm;
      wIm = wRe * stepIm + wIm * stepRe;
      wRe = nextRe;
    }
  }
  plan = { reversed, swaps: Int32Array.from(swaps), twiddleRe, twiddleIm };
  plans.set(n, plan);
  return plan;
}

function bitReverse(values: Float64Array, swaps: Int32Array): void {
  for (let s = 0; s < swaps.length; s += 2) {
    const a = swaps[s];
    const b = swaps[s + 1];
    const tmp = values[a];
    values[a] = values[b];
    values[b] = tmp;
  }
}

/** One radix-2 stage: the butterfly of `l` and `l + half` with the stage's twiddle `j`. */
function stage(re: Float64Array, im: Float64Array, plan: FftPlan, half: number): void {
  const { twiddleRe, twiddleIm } = plan;
  for (let i = 0; i < re.length; i += 2 * half) {
    for (let j = 0; j < half; j++) {
      const wRe = twiddleRe[half - 1 + j];
      const wIm = twiddleIm[half - 1 + j];
      const l = i + j;
      const u = l + half;
      const d = re[u] * wRe - im[u] * wIm;
      const e = re[u] * wIm + im[u] * wRe;
      re[u] = re[l] - d;
      im[u] = im[l] - e;
      re[l] += d;
      im[l] += e;
    }
  }
}

/**
 * The radix-2 stages, two at a time where they pair up: the same butterflies with the same
 * twiddles in the same order per value, so the same bits, but every value is loaded and
 * stored once per pair of stages instead of once per stage.
 */
function butterflies(re: Float64Array, im: Float64Array, plan: FftPlan): void {
  const n = re.length;
  const { twiddleRe, twiddleIm } = plan;
  let half = 1;
  if ((31 - Math.clz32(n)) % 2 === 1) {
    stage(re, im, plan, 1);
    half = 2;
  }
  for (; 4 * half <= n; half <<= 2) {
    const q = half;
    for (let i = 0; i < n; i += 4 * q) {
      for (let j = 0; j < q; j++) {
        const w1Re = twiddleRe[q - 1 + j];
        const w1Im = twiddleIm[q - 1 + j];
        const w2Re = twiddleRe[2 * q - 1 + j];
        const w2Im = twiddleIm[2 * q - 1 + j];
        const w3Re = twiddleRe[3 * q - 1 + j];
        const w3Im = twiddleIm[3 * q - 1 + j];
        const i0 = i + j;
        const i1 = i0 + q;
        const i2 = i1 + q;
        const i3 = i2 + q;
        // First stage: (i0, i1) and (i2, i3), both with twiddle j of the half-length q.
        let d = re[i1] * w1Re - im[i1] * w1Im;
        let e = re[i1] * w1Im + im[i1] * w1Re;
        const a0Re = re[i0] + d;
        const a0Im = im[i0] + e;
        const a1Re = re[i0] - d;
        const a1Im = im[i0] - e;
        d = re[i3] * w1Re - im[i3] * w1Im;
        e = re[i3] * w1Im + im[i3] * w1Re;
        const a2Re = re[i2] + d;
        const a2Im = im[i2] + e;
        const a3Re = re[i2] - d;
        const a3Im = im[i2] - e;
        // Second stage: (i0, i2) with twiddle j and (i1, i3) with twiddle j + q of the half-length 2q.
        d = a2Re * w2Re - a2Im * w2Im;
        e = a2Re * w2Im + a2Im * w2Re;
        re[i0] = a0Re + d;
        im[i0] = a0Im + e;
        re[i2] = a0Re - d;
        im[i2] = a0Im - e;
        d = a3Re * w3Re - a3Im * w3Im;
        e = a3Re * w3Im + a3Im * w3Re;
        re[i1] = a1Re + d;
        im[i1] = a1Im + e;
        re[i3] = a1Re - d;
        im[i3] = a1Im - e;
      }
    }
  }
}

/**
 * Forward radix-2 transform, unscaled, of a power-of-two frame. Only the real array is
 * bit-reversed, so the caller must zero `im` before every call.
 */
export function fftInPlace(re: Float64Array, im: Float64Array): void {
  const plan = fftPlan(re.length);
  bitReverse(re, plan.swaps);
  butterflies(re, im, plan);
}

/**
 * One reusable frame analyser: window, transform and magnitudes into buffers allocated once
 * per analysis. A real frame goes through a complex transform of half its length, even samples
 * as the real part and odd ones as the imaginary part, loaded straight into bit-reversed order
 * and separated again by one twiddle per bin.
 */
export class SpectrumFrame {
  readonly size: number;
  readonly window: Float64Array;
  /** Bins 0..size/2 of the spectrum after `transform`. */
  readonly re: Float64Array;
  readonly im: Float64Array;
  /** Magnitudes of bins 0..size/2 after `transform`. */
  readonly magnitude: Float64Array;
  private readonly plan: FftPlan;
  private readonly zRe: Float64Array;
  private readonly zIm: Float64Array;
  private readonly splitRe: Float64Array;
  private readonly splitIm: Float64Array;

  constructor(size: number) {
    const half = size / 2;
    this.size = size;
    this.window = hannWindow(size);
    this.re = new Float64Array(half + 1);
    this.im = new Float64Array(half + 1);
    this.magnitude = new Float64Array(half + 1);
    this.plan = fftPlan(half);
    this.zRe = new Float64Array(half);
    this.zIm = new Float64Array(half);
    this.splitRe = Float64Array.from({ length: half + 1 }, (_, k) => Math.cos((2 * Math.PI * k) / size));
    this.splitIm = Float64Array.from({ length: half + 1 }, (_, k) => -Math.sin((2 * Math.PI * k) / size));
  }

  /** Loads the windowed frame starting at `start`; answers the mean square of the unwindowed samples. */
  load(samples: Float32Array, start: number): number {
    const { size, window, zRe, zIm } = this;
    const { reversed } = this.plan;
    let energy = 0;
    for (let n = 0; n < size / 2; n++) {
      const even = samples[start + 2 * n];
      const odd = samples[start + 2 * n + 1];
      energy += even * even;
      energy += odd * odd;
      zRe[reversed[n]] = even * window[2 * n];
      zIm[reversed[n]] = odd * window[2 * n + 1];
    }
    return energy / size;
  }

  /** Transforms what `load` put in and fills the bins and magnitudes. */
  transform(): void {
    const { zRe, zIm, splitRe, splitIm, re, im, magnitude } = this;
    const half = this.size / 2;
    butterflies(zRe, zIm, this.plan);
    for (let k = 0; k <= half; k++) {
      const a = k === half ? 0 : k;
      const b = k === 0 ? 0 : half - k;
      const evenRe = 0.5 * (zRe[a] + zRe[b]);
      const evenIm = 0.5 * (zIm[a] - zIm[b]);
      const oddRe = 0.5 * (zIm[a] + zIm[b]);
      const oddIm = -0.5 * (zRe[a] - zRe[b]);
      const binRe = evenRe + splitRe[k] * oddRe - splitIm[k] * oddIm;
      const binIm = evenIm + splitRe[k] * oddIm + splitIm[k] * oddRe;
      re[k] = binRe;
      im[k] = binIm;
      magnitude[k] = Math.sqrt(binRe * binRe + binIm * binIm);
    }
  }
}

/** Log-compressed spectral flux over a fixed bin range, remembering the previous frame. */
export class LogFlux {
  private readonly previous: Float64Array;

  constructor(
    private readonly lo: number,
    private readonly hi: number,
  ) {
    this.previous = new Float64Array(hi - lo + 1);
  }

  /** Sum of the rises of ln(1 + 10·M) against the previous frame (zeros before the first). */
  next(magnitude: Float64Array): number {
    let flux = 0;
    for (let k = this.lo; k <= this.hi; k++) {
      const q = Math.log(1 + 10 * magnitude[k]);
      const rise = q - this.previous[k - this.lo];
      if (rise > 0) flux += rise;
      this.previous[k - this.lo] = q;
    }
    return flux;
  }
}

/** Fractional pitch class in [0, 12): 440 Hz is 9 (A), MIDI note 60 is 0. */
export function pitchClassOf(hz: number): number {
  const p = hzToMidi(hz) % 12;
  return p < 0 ? p + 12 : p;
}

export function circularClassDistance(p: number, q: number): number {
  const d = Math.abs(p - q);
  return Math.min(d, 12 - d);
}

/** Frequency of a spectral peak at bin k, refined by a parabola through the log magnitudes. */
export function peakFrequency(magnitude: Float64Array, k: number, rate: number, size: number): number {
  const y0 = Math.log(magnitude[k - 1] + 1e-12);
  const y1 = Math.log(magnitude[k] + 1e-12);
  const y2 = Math.log(magnitude[k + 1] + 1e-12);
  let denominator = y0 - 2 * y1 + y2;
  if (denominator === 0) denominator = 1;
  const delta = Math.min(0.5, Math.max(-0.5, (0.5 * (y0 - y2)) / denominator));
  return ((k + delta) * rate) / size;
}

/** Adds `weight`, spread by a Gaussian of `sigma` semitones, to every class of `chroma`. */
export function spreadPitchClass(chroma: Float64Array, pitchClass: number, weight: number, sigma: number): void {
  for (let q = 0; q < 12; q++) {
    const d = circularClassDistance(pitchClass, q) / sigma;
    chroma[q] += weight * Math.exp(-0.5 * d * d);
  }
}

export interface ChromaFrame {
  /** Centre of the frame, seconds. */
  time: number;
  /** Unnormalised chroma of the peaks between 100 and 2,000 Hz. */
  treble: Float64Array;
  /** Unnormalised chroma of the peaks between 38 and 200 Hz. */
  bass: Float64Array;
  /** Mean square of the unwindowed samples. */
  energy: number;
}

const CHROMA_SIGMA = 0.3;

function chromaBin(hz: number, rate: number, size: number): number {
  return Math.floor((hz * size) / rate + 0.5);
}

/** Adds the chroma of the band's spectral peaks (strict local maxima of at least 5 % of the band's largest). */
export function addBandPeaks(magnitude: Float64Array, lo: number, hi: number, rate: number, size: number, chroma: Float64Array): void {
  let peak = 0;
  for (let k = lo; k <= hi; k++) peak = Math.max(peak, magnitude[k]);
  for (let k = Math.max(1, lo); k <= hi; k++) {
    const m = magnitude[k];
    if (m >= 0.05 * peak && m > magnitude[k - 1] && m > magnitude[k + 1]) {
      spreadPitchClass(chroma, pitchClassOf(peakFrequency(magnitude, k, rate, size)), m, CHROMA_SIGMA);
    }
  }
}

/** Peak chroma frames, in time order; a signal shorter than one frame gives none. */
export function chromaFrames(samples: Float32Array, rate: number, size: number, hop: number): ChromaFrame[] {
  const bassLo = chromaBin(38, rate, size);
  const bassHi = chromaBin(200, rate, size);
  const trebleLo = chromaBin(100, rate, size);
  const trebleHi = Math.min(size / 2 - 2, chromaBin(2000, rate, size));
  const frame = new SpectrumFrame(size);
  const frames: ChromaFrame[] = [];
  for (let start = 0; start + size <= samples.length; start += hop) {
    const energy = frame.load(samples, start);
    frame.transform();
    const treble = new Float64Array(12);
    const bass = new Float64Array(12);
    addBandPeaks(frame.magnitude, trebleLo, trebleHi, rate, size, treble);
    addBandPeaks(frame.magnitude, bassLo, bassHi, rate, size, bass);
    frames.push({ time: (start + size / 2) / rate, treble, bass, energy });
  }
  return frames;
}

/** Rounds to a number of decimals, halves upward. */
export function roundTo(value: number, decimals: number): number {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
}

/** Scales a vector to unit length in place; a vector of length up to `floor` stays. */
export function normalise(v: Float64Array, floor = 0): Float64Array {
  let sum = 0;
  for (let i = 0; i < v.length; i++) sum += v[i] * v[i];
  const length = Math.sqrt(sum);
  if (length > floor) for (let i = 0; i < v.length; i++) v[i] /= length;
  return v;
}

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
  const length = options.ratioFirst ? Math.floor(n / r) : Math.floor((n * toRate) / fromRate);
  const index = options.ratioFirst ? (k: number) => Math.floor(k * r) : (k: number) => Math.floor((k * fromRate) / toRate);
  const out = new Float32Array(Math.max(0, length));
  const message = options.nonFiniteMessage;
  let a = index(0);
  for (let k = 0; k < out.length; k++) {
    const next = index(k + 1);
    const b = Math.max(a + 1, next);
    let sum = 0;
    for (let i = a; i < b && i < n; i++) {
      const v = samples[i];
      if (message !== undefined && !Number.isFinite(v)) throw new Error(message);
      sum += v;
    }
    out[k] = sum / (b - a);
    a = next;
  }
  return out;
}

/** The symmetric Hann window: both ends are 0. */
export function hannWindow(size: number): Float64Array {
  const w = new Float64Array(size);
  for (let t = 0; t < size; t++) w[t] = 0.5 - 0.5 * Math.cos((2 * Math.PI * t) / (size - 1));
  return w;
}

/**
 * Forward radix-2 transform, unscaled, of a power-of-two frame. Only the real array is
 * bit-reversed, so the caller must zero `im` before every call.
 */
export function fftInPlace(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  let r = 0;
  for (let t = 1; t < n; t++) {
    let bit = n >> 1;
    while (r & bit) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
    if (t < r) {
      const tmp = re[t];
      re[t] = re[r];
      re[r] = tmp;
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const half = len >> 1;
    const theta = (-2 * Math.PI) / len;
    const stepRe = Math.cos(theta);
    const stepIm = Math.sin(theta);
    for (let i = 0; i < n; i += len) {
      let wRe = 1;
      let wIm = 0;
      for (let j = 0; j < half; j++) {
        const l = i + j;
        const u = l + half;
        const d = re[u] * wRe - im[u] * wIm;
        const e = re[u] * wIm + im[u] * wRe;
        re[u] = re[l] - d;
        im[u] = im[l] - e;
        re[l] += d;
        im[l] += e;
        const nextRe = wRe * stepRe - wIm * stepIm;
        wIm = wRe * stepIm + wIm * stepRe;
        wRe = nextRe;
      }
    }
  }
}

/**
 * One reusable frame analyser: window, transform and magnitudes into buffers allocated once
 * per analysis.
 */
export class SpectrumFrame {
  readonly size: number;
  readonly window: Float64Array;
  readonly re: Float64Array;
  readonly im: Float64Array;
  /** Magnitudes of bins 0..size/2 after `analyse`. */
  readonly magnitude: Float64Array;

  constructor(size: number) {
    this.size = size;
    this.window = hannWindow(size);
    this.re = new Float64Array(size);
    this.im = new Float64Array(size);
    this.magnitude = new Float64Array(size / 2 + 1);
  }

  /** Loads the windowed frame starting at `start` and transforms it; answers the mean square of the unwindowed samples. */
  load(samples: Float32Array, start: number): number {
    const { size, window, re, im } = this;
    let energy = 0;
    for (let j = 0; j < size; j++) {
      const v = samples[start + j];
      energy += v * v;
      re[j] = v * window[j];
    }
    im.fill(0);
    return energy / size;
  }

  /** Transforms what `load` put in and fills the magnitudes. */
  transform(): void {
    const { re, im, magnitude } = this;
    fftInPlace(re, im);
    for (let k = 0; k < magnitude.length; k++) magnitude[k] = Math.hypot(re[k], im[k]);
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

// Tempo, first beat and downbeat of an instrumental: an onset envelope placed at each frame's
// energy centroid, a comb over 1,201 tempi, a phase refined on high-passed energy rises, and a
// downbeat voted by bass hits, harmonic change, loudness novelty and the backbeat.
import {
  CHROMA_RATE,
  ENVELOPE_RATE,
  LogFlux,
  SpectrumFrame,
  blockMeanResample,
  chromaFrames,
  normalise,
  roundTo,
} from './spectral';

export interface BeatGrid {
  /** Tempo within 60..180, rounded to 0.1. */
  bpm: number;
  /** First beat at or after 0, in [0, 60 / bpm), rounded to 0.001 s. */
  phase: number;
  confidence: number;
  reliable: boolean;
  /** Bar position of the downbeat counted from the beat at `phase`; only when the downbeat step ran. */
  downbeat?: number;
  downbeatConfidence?: number;
  downbeatReliable?: boolean;
}

export interface TempoEstimate {
  bpm: number;
  phase: number;
  confidence: number;
  reliable: boolean;
}

export interface DownbeatEstimate {
  downbeat: number;
  confidence: number;
  reliable: boolean;
  scores: number[];
}

export interface BeatGridRequest {
  samples: Float32Array;
  sampleRate: number;
  beatsPerBar?: number;
}

export type BeatGridReply = { grid: BeatGrid } | { error: true };

const DEFAULT_TEMPO: TempoEstimate = { bpm: 120, phase: 0, confidence: 0, reliable: false };
export const MIN_TEMPO_BPM = 60;
export const MAX_TEMPO_BPM = 180;
const MIN_ENVELOPE_SECONDS = 12;
const RELIABLE_TEMPO_SCORE = 0.12;
const ENVELOPE_HOP = 80; // 10 ms at 8 kHz
const ENVELOPE_FRAME = 1024;

export function detectBeatGrid(samples: Float32Array, rate: number, beatsPerBar = 4): BeatGrid {
  const signal = blockMeanResample(samples, rate, ENVELOPE_RATE);
  const tempo = estimateTempo(onsetEnvelope(signal), ENVELOPE_HOP / ENVELOPE_RATE);
  if (tempo.confidence <= 0) return tempo;
  const phase = refineBeatPhase(signal, ENVELOPE_RATE, tempo.bpm, tempo.phase);
  const grid: BeatGrid = { ...tempo, phase };
  const downbeat = detectDownbeat(samples, rate, tempo.bpm, phase, beatsPerBar);
  if (downbeat) {
    grid.downbeat = downbeat.downbeat;
    grid.downbeatConfidence = downbeat.confidence;
    grid.downbeatReliable = downbeat.reliable;
  }
  return grid;
}

/** Flux of 10 ms slots, each onset placed at its frame's energy centroid rather than its centre. */
function onsetEnvelope(signal: Float32Array): Float64Array {
  const slots = Math.ceil(signal.length / ENVELOPE_HOP);
  const envelope = new Float64Array(slots);
  const frame = new SpectrumFrame(ENVELOPE_FRAME);
  const { window } = frame;
  const flux = new LogFlux(4, 503); // 31.25 Hz to 3,930 Hz
  for (let start = 0; start + ENVELOPE_FRAME <= signal.length; start += ENVELOPE_HOP) {
    frame.load(signal, start);
    let m0 = 0;
    let m1 = 0;
    for (let j = 0; j < ENVELOPE_FRAME; j++) {
      const x = signal[start + j] * window[j];
      const e = x * x;
      m0 += e;
      m1 += e * j;
    }
    frame.transform();
    const centroid = m0 > 1e-12 ? m1 / m0 : ENVELOPE_FRAME / 2;
    envelope[Math.min(slots - 1, Math.round((start + centroid) / ENVELOPE_HOP))] += flux.next(frame.magnitude);
  }
  return envelope;
}

/** Centred moving mean over 2·radius + 1 values, the window shortened at the ends. */
export function movingMean(values: ArrayLike<number>, radius: number): Float64Array {
  const n = values.length;
  const prefix = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i] + values[i];
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const lo = Math.max(0, i - radius);
    const hi = Math.min(n - 1, i + radius);
    out[i] = (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1);
  }
  return out;
}

/** Linear interpolation at a fractional index; indices outside the array count as 0. */
function at(values: Float64Array, x: number): number {
  const i = Math.floor(x);
  const f = x - i;
  const a = i >= 0 && i < values.length ? values[i] : 0;
  const b = i + 1 >= 0 && i + 1 < values.length ? values[i + 1] : 0;
  return a + (b - a) * f;
}

export function estimateTempo(envelope: Float64Array, slotSeconds: number): TempoEstimate {
  const slots = envelope.length;
  let peak = 0;
  for (const v of envelope) peak = Math.max(peak, v);
  if (slots * slotSeconds < MIN_ENVELOPE_SECONDS || peak < 1e-8) return { ...DEFAULT_TEMPO };
  const mean = movingMean(envelope, 15);
  const e = new Float64Array(slots);
  let energy = 0;
  for (let n = 0; n < slots; n++) {
    e[n] = Math.max(0, envelope[n] - mean[n]);
    energy += e[n] * e[n];
  }
  if (energy < 1e-10) return { ...DEFAULT_TEMPO };

  let bestScore = 0;
  let bestBpm = 120;
  for (let tenths = MIN_TEMPO_BPM * 10; tenths <= MAX_TEMPO_BPM * 10; tenths++) {
    const bpm = tenths / 10;
    const lag = 60 / bpm / slotSeconds;
    let sum = 0;
    for (let n = Math.ceil(2 * lag); n < slots; n++) {
      if (e[n] !== 0) sum += e[n] * (at(e, n - lag) + 0.5 * at(e, n - 2 * lag));
    }
    const score = sum / energy;
    if (score > bestScore) {
      bestScore = score;
      bestBpm = bpm;
    }
  }

  const period = 60 / bestBpm;
  const end = slots * slotSeconds;
  let bestPhase = 0;
  let bestAverage = -Infinity;
  for (let trial = 0; trial * slotSeconds < period; trial++) {
    const phi = trial * slotSeconds;
    let sum = 0;
    let count = 0;
    for (let t = phi; t < end; t = phi + count * period) {
      sum += at(e, t / slotSeconds);
      count++;
    }
    const average = count > 0 ? sum / count : 0;
    if (average > bestAverage) {
      bestAverage = average;
      bestPhase = phi;
    }
  }
  return {
    bpm: roundTo(bestBpm, 1),
    phase: roundTo(bestPhase, 3),
    confidence: bestScore,
    reliable: bestScore > RELIABLE_TEMPO_SCORE,
  };
}

/** Brings a time into [0, period). */
export function intoPeriod(t: number, period: number): number {
  const r = t % period;
  return r < 0 ? r + period : r;
}

/** A phase rounded to 0.001 s that stays inside [0, period): a rounding up to the period is the beat at 0. */
function roundedPhase(t: number, period: number): number {
  const rounded = roundTo(intoPeriod(t, period), 3);
  return rounded >= period ? 0 : rounded;
}

export function refineBeatPhase(signal: Float32Array, rate: number, bpm: number, phase: number, window = 0.08): number {
  const w = Math.max(2, Math.round(0.008 * rate));
  const hop = Math.max(1, Math.round(0.001 * rate));
  const frames = Math.floor((signal.length - w) / hop);
  const period = 60 / bpm;
  if (frames <= 16 || !(period > 0)) return phase;

  const logEnergy = new Float64Array(frames);
  for (let t = 0; t < frames; t++) {
    let sum = 0;
    for (let j = t * hop + 1; j <= t * hop + w - 1; j++) {
      const d = signal[j] - signal[j - 1];
      sum += d * d;
    }
    logEnergy[t] = Math.log(1e-10 + sum);
  }
  const rise = new Float64Array(frames);
  for (let t = 4; t < frames; t++) rise[t] = Math.max(0, logEnergy[t] - logEnergy[t - 4]);

  const origin = (w - 2 * hop) / rate;
  const step = hop / rate;
  const value = (tau: number) => {
    const x = (tau - origin) / step;
    const lo = Math.floor(x);
    if (lo < 0 || lo + 1 >= frames) return 0;
    return rise[lo] + (rise[lo + 1] - rise[lo]) * (x - lo);
  };
  const end = signal.length / rate;

  let best = phase;
  let bestAverage = -1;
  for (let m = 0; ; m++) {
    const theta = phase - window + m * 0.001;
    if (theta > phase + window + 1e-9) break;
    const first = intoPeriod(theta, period);
    let sum = 0;
    let count = 0;
    for (let tau = first; tau < end; tau = first + count * period) {
      sum += value(tau);
      count++;
    }
    const average = count > 0 ? sum / count : 0;
    if (average > bestAverage) {
      bestAverage = average;
      best = theta;
    }
  }
  return roundedPhase(best, period);
}

const DOWNBEAT_FRAME = 1024;
const DOWNBEAT_HOP = 128;
const DOWNBEAT_BANDS: readonly [number, number][] = [
  [35, 120],
  [150, 400],
  [1000, 4000],
];

/** Onsets of the low, mid and high bands: rises of log band energy between frames. */
function bandOnsets(signal: Float32Array): Float64Array[] {
  const frames = Math.max(0, Math.floor((signal.length - DOWNBEAT_FRAME) / DOWNBEAT_HOP) + 1);
  const bins = DOWNBEAT_BANDS.map(([lo, hi]) => [
    Math.max(1, Math.round((lo * DOWNBEAT_FRAME) / CHROMA_RATE)),
    Math.round((hi * DOWNBEAT_FRAME) / CHROMA_RATE),
  ]);
  const onsets = bins.map(() => new Float64Array(frames));
  const previous = bins.map(() => 0);
  const frame = new SpectrumFrame(DOWNBEAT_FRAME);
  for (let t = 0; t < frames; t++) {
    frame.load(signal, t * DOWNBEAT_HOP);
    frame.transform();
    bins.forEach(([lo, hi], band) => {
      let e = 0;
      for (let k = lo; k <= hi; k++) e += frame.re[k] * frame.re[k] + frame.im[k] * frame.im[k];
      const level = Math.log(1e-9 + e);
      if (t > 0) onsets[band][t] = Math.max(0, level - previous[band]);
      previous[band] = level;
    });
  }
  return onsets;
}

function nearPeak(onsets: Float64Array, tau: number): number {
  const time = (t: number) => (t * DOWNBEAT_HOP + DOWNBEAT_FRAME / 2) / CHROMA_RATE;
  const from = Math.max(0, Math.floor(((tau - 0.09) * CHROMA_RATE - DOWNBEAT_FRAME / 2) / DOWNBEAT_HOP) - 1);
  const to = Math.min(onsets.length - 1, Math.ceil(((tau + 0.07) * CHROMA_RATE - DOWNBEAT_FRAME / 2) / DOWNBEAT_HOP) + 1);
  let peak = 0;
  for (let t = from; t <= to; t++) {
    const s = time(t);
    if (s >= tau - 0.09 && s <= tau + 0.07) peak = Math.max(peak, onsets[t]);
  }
  return peak;
}

function mean(values: readonly number[]): number {
  return values.reduce((a, b) => a + b, 0) / Math.max(1, values.length);
}

/** Population z-scores; all zeros when the values hardly vary. */
function standardise(values: readonly number[]): number[] {
  const m = mean(values);
  const deviation = Math.sqrt(mean(values.map((v) => (v - m) ** 2)));
  return deviation <= 1e-9 ? values.map(() => 0) : values.map((v) => (v - m) / deviation);
}

export function detectDownbeat(
  samples: Float32Array,
  rate: number,
  bpm: number,
  phase: number,
  beatsPerBar = 4,
): DownbeatEstimate | null {
  const bar = Math.round(beatsPerBar);
  if (!(bpm > 0) || !(bar >= 2 && bar <= 12) || !Number.isFinite(phase) || !(rate >= CHROMA_RATE)) return null;
  const signal = blockMeanResample(samples, rate, CHROMA_RATE, { ratioFirst: true });
  const period = 60 / bpm;
  const duration = signal.length / CHROMA_RATE;
  const first = intoPeriod(phase, period);
  const beats: number[] = [];
  for (let tau = first; tau < duration - period; tau = first + beats.length * period) beats.push(tau);
  const n = beats.length;
  if (n < 6 * bar) return null;

  const [lowOnsets, midOnsets, highOnsets] = bandOnsets(signal);
  const chroma = chromaFrames(signal, CHROMA_RATE, 4096, 512);
  const low: number[] = [];
  const midHigh: number[] = [];
  const change: number[] = [];
  const loud: number[] = [];
  let previousChroma: Float64Array | null = null;
  let frameIndex = 0;
  for (const tau of beats) {
    low.push(nearPeak(lowOnsets, tau));
    midHigh.push(nearPeak(midOnsets, tau) + nearPeak(highOnsets, tau));
    const sum = new Float64Array(12);
    while (frameIndex < chroma.length && chroma[frameIndex].time < tau) frameIndex++;
    for (let f = frameIndex; f < chroma.length && chroma[f].time < tau + period; f++) {
      for (let q = 0; q < 12; q++) sum[q] += chroma[f].treble[q] + 0.5 * chroma[f].bass[q];
    }
    normalise(sum);
    change.push(previousChroma ? 1 - sum.reduce((acc, v, q) => acc + v * previousChroma![q], 0) : 0);
    previousChroma = sum;
    const from = Math.floor(tau * CHROMA_RATE);
    const to = Math.min(signal.length, Math.floor((tau + period) * CHROMA_RATE));
    let power = 0;
    for (let i = from; i < to; i++) power += signal[i] * signal[i];
    loud.push(Math.log10(power / Math.max(1, to - from) + 1e-10));
  }

  const novelty = beats.map((_, b) => {
    if (b < bar || b + bar > n) return 0;
    let after = 0;
    let before = 0;
    for (let i = 0; i < bar; i++) {
      after += loud[b + i];
      before += loud[b - bar + i];
    }
    return Math.abs(after - before) / bar;
  });
  const threshold = [...novelty].sort((a, b) => a - b)[Math.floor(0.9 * n)];
  const peaks = novelty.map((v, b) =>
    b > 0 && b < n - 1 && v > novelty[b - 1] && v >= novelty[b + 1] && v > threshold ? v : 0,
  );

  const positions = Array.from({ length: bar }, (_, j) => j);
  const fold = (values: readonly number[], total = false) =>
    positions.map((j) => {
      const at = values.filter((_, b) => b % bar === j);
      return total ? at.reduce((a, v) => a + v, 0) : mean(at);
    });
  const zLow = standardise(fold(low));
  const zChange = standardise(fold(change));
  const zPeaks = standardise(fold(peaks, true));
  const foldedMidHigh = fold(midHigh);
  const backbeat =
    bar === 4
      ? standardise(positions.map((j) => foldedMidHigh[(j + 1) % 4] + foldedMidHigh[(j + 3) % 4] - (foldedMidHigh[j] + foldedMidHigh[(j + 2) % 4])))
      : positions.map(() => 0);
  const scores = positions.map((j) => 0.7 * zLow[j] + 0.8 * zChange[j] + 0.8 * zPeaks[j] + backbeat[j]);

  const order = [...positions].sort((a, b) => scores[b] - scores[a] || a - b);
  const spread = scores[order[0]] - scores[order[bar - 1]];
  const confidence = roundTo(spread > 1e-9 ? (scores[order[0]] - scores[order[1]]) / spread : 0, 2);
  return { downbeat: order[0], confidence, reliable: confidence >= 0.2, scores: scores.map((s) => roundTo(s, 2)) };
}

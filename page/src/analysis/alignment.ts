// Where the instrumental should start against the vocal: a direct search over lags of up to
// ±30 s of mean-removed pitch-class frames ("song" alignment), and a second opinion from how
// the vocal's attacks and phrase entrances fall against the instrumental's eighth-note pulse.
// A positive offset starts the instrumental later.
import { detectBeatGrid, movingMean } from './beatGrid';
import { ENVELOPE_RATE, LogFlux, SpectrumFrame, blockMeanResample, normalise, roundTo } from './spectral';

export type AlignmentReason = 'short' | 'silent' | 'boundary' | 'matched' | 'ambiguous';
export type RhythmReason = 'pulse' | 'phrases' | 'inconsistent' | 'broad' | 'matched';

export interface RhythmSection {
  phase: number;
  phrasePhase: number;
  score: number;
  phraseCount: number;
}

export interface RhythmEstimate {
  reliable: boolean;
  /** How much later the vocal's onsets fall than the instrumental's pulse, in [−period/2, period/2). */
  phase: number;
  /** Half a beat. */
  period: number;
  bpm: number;
  score: number;
  phraseScore: number;
  agreement: number;
  phraseCount: number;
  uncertainty: number;
  sections: RhythmSection[];
  reason: RhythmReason;
}

export interface AlignmentSection {
  offset: number;
  score: number;
}

export interface AlignmentResult {
  offset: number;
  reliable: boolean;
  score: number;
  margin: number;
  agreement: number;
  sections: AlignmentSection[];
  uncertainty: number;
  reason: AlignmentReason;
  rhythm?: RhythmEstimate;
}

export interface AlignmentRequest {
  vocal: Float32Array;
  backing: Float32Array;
  sampleRate: number;
}

export const ALIGNMENT_FAILED = 'Automatic alignment could not finish. You can still adjust timing manually.';
export type AlignmentReply = { result: AlignmentResult } | { error: string };

const MAX_ALIGNMENT_SECONDS = 601;
const STEP_SECONDS = 0.02; // 160 samples at 8 kHz
const STEP = 160;
const CHROMA_FRAME = 2048;
const ONSET_FRAME = 512;

function checkRate(rate: number, message: string): void {
  if (!Number.isFinite(rate) || rate < 8000 || rate > 192000) throw new Error(message);
}

export function estimateAlignment(vocal: Float32Array, backing: Float32Array, rate: number): AlignmentResult {
  const limits = 'Audio is outside alignment limits.';
  checkRate(rate, limits);
  if (vocal.length / rate > MAX_ALIGNMENT_SECONDS || backing.length / rate > MAX_ALIGNMENT_SECONDS) throw new Error(limits);
  const result: AlignmentResult = matchChroma(alignmentChroma(vocal, rate), alignmentChroma(backing, rate));
  if (result.reason === 'short' || result.reason === 'silent') return result;
  const grid = detectBeatGrid(backing, rate, 4);
  const rhythm = estimateRhythmPhase(onsetProfile(vocal, rate), onsetProfile(backing, rate), grid.bpm);
  result.rhythm = grid.reliable ? rhythm : { ...rhythm, reliable: false, reason: 'pulse' };
  return result;
}

export interface AlignmentChroma {
  /** 12 values a frame, one frame every 20 ms. */
  frames: Float64Array[];
  active: boolean[];
}

/** Pitch class of each bin of a 2,048-point frame at 8 kHz between 80 and 3,000 Hz; −1 elsewhere. */
const BIN_CLASSES = Int8Array.from({ length: CHROMA_FRAME / 2 }, (_, k) => {
  const hz = (k * ENVELOPE_RATE) / CHROMA_FRAME;
  if (k === 0 || hz < 80 || hz > 3000) return -1;
  return ((Math.round(69 + 12 * Math.log2(hz / 440)) % 12) + 12) % 12;
});

export function alignmentChroma(samples: Float32Array, rate: number): AlignmentChroma {
  const signal = blockMeanResample(samples, rate, ENVELOPE_RATE, { nonFiniteMessage: 'Audio contains invalid samples.' });
  const frame = new SpectrumFrame(CHROMA_FRAME);
  const frames: Float64Array[] = [];
  const energies: number[] = [];
  for (let start = 0; start + CHROMA_FRAME <= signal.length; start += STEP) {
    energies.push(frame.load(signal, start));
    frame.transform();
    const chroma = new Float64Array(12);
    for (let k = 1; k < CHROMA_FRAME / 2; k++) if (BIN_CLASSES[k] >= 0) chroma[BIN_CLASSES[k]] += frame.magnitude[k];
    frames.push(normalise(chroma, 1e-10));
  }
  const loudest = energies.reduce((a, e) => Math.max(a, e), 0);
  const active = energies.map((e) => e > Math.max(1e-10, 0.001 * loudest));
  const mean = new Float64Array(12);
  const activeCount = active.filter(Boolean).length;
  frames.forEach((f, i) => {
    if (active[i]) for (let q = 0; q < 12; q++) mean[q] += f[q] / activeCount;
  });
  for (const f of frames) {
    for (let q = 0; q < 12; q++) f[q] -= mean[q];
    normalise(f, 1e-8);
  }
  return { frames, active };
}

/** The frames one after another in one array, with a flag a frame. */
function packFrames(chroma: AlignmentChroma): { frames: Float64Array; active: Uint8Array } {
  const frames = new Float64Array(12 * chroma.frames.length);
  chroma.frames.forEach((f, i) => frames.set(f, 12 * i));
  return { frames, active: Uint8Array.from(chroma.active, Number) };
}

function earlyResult(reason: AlignmentReason): AlignmentResult {
  return { offset: 0, reliable: false, score: 0, margin: 0, agreement: 0, sections: [], uncertainty: 0, reason };
}

function firstMax(values: readonly number[], from = 0, to = values.length - 1): number {
  let best = from;
  for (let i = from + 1; i <= to; i++) if (values[i] > values[best]) best = i;
  return best;
}

export function matchChroma(vocal: AlignmentChroma, backing: AlignmentChroma, maxSeconds = 30): AlignmentResult {
  const V = vocal.frames.length;
  const B = backing.frames.length;
  const n = Math.min(V, B);
  if (n * STEP_SECONDS < 12) return earlyResult('short');
  const activeSeconds = (c: AlignmentChroma) => c.active.filter(Boolean).length * STEP_SECONDS;
  if (activeSeconds(vocal) < 8 || activeSeconds(backing) < 8) return earlyResult('silent');

  const A = Math.min(Math.round(maxSeconds / STEP_SECONDS), Math.floor(0.25 * n));
  const minPairs = Math.max(200, 0.2 * n);
  const scores: number[] = [];
  const sectionScores: number[][] = [[], [], [], []];
  const sectionSums = new Float64Array(4);
  const sectionCounts = new Int32Array(4);
  // Over 3,000 lags of 9,000 frames each for three minutes: flat arrays and one run of frames
  // per section keep the per-pair work to the twelve products.
  const v = packFrames(vocal);
  const b = packFrames(backing);
  const sectionStart = (s: number) => (s === 0 ? 0 : Math.ceil((s * V) / 4));
  for (let lag = -A; lag <= A; lag++) {
    sectionSums.fill(0);
    sectionCounts.fill(0);
    const from = Math.max(0, lag);
    const end = Math.min(V, B + lag);
    for (let section = 0; section < 4; section++) {
      const to = Math.min(end, section === 3 ? V : sectionStart(section + 1));
      let sum = 0;
      let count = 0;
      for (let i = Math.max(from, sectionStart(section)); i < to; i++) {
        if (!v.active[i] || !b.active[i - lag]) continue;
        const x = 12 * i;
        const y = 12 * (i - lag);
        const vf = v.frames;
        const bf = b.frames;
        let dot = 0;
        dot += vf[x] * bf[y];
        dot += vf[x + 1] * bf[y + 1];
        dot += vf[x + 2] * bf[y + 2];
        dot += vf[x + 3] * bf[y + 3];
        dot += vf[x + 4] * bf[y + 4];
        dot += vf[x + 5] * bf[y + 5];
        dot += vf[x + 6] * bf[y + 6];
        dot += vf[x + 7] * bf[y + 7];
        dot += vf[x + 8] * bf[y + 8];
        dot += vf[x + 9] * bf[y + 9];
        dot += vf[x + 10] * bf[y + 10];
        dot += vf[x + 11] * bf[y + 11];
        sum += dot;
        count++;
      }
      sectionSums[section] = sum;
      sectionCounts[section] = count;
    }
    const pairs = sectionCounts.reduce((a, c) => a + c, 0);
    const sum = sectionSums.reduce((a, c) => a + c, 0);
    scores.push(pairs >= minPairs ? sum / pairs : -1);
    for (let s = 0; s < 4; s++) sectionScores[s].push(sectionCounts[s] >= 50 ? sectionSums[s] / sectionCounts[s] : -1);
  }

  const k = firstMax(scores);
  // Scores are means of products of unit vectors or −1, so −1 also stands for "no lag there".
  const far = (values: readonly number[], distance: number) =>
    values.reduce((best, v, i) => (Math.abs(i - k) > distance ? Math.max(best, v) : best), -1);
  const margin = scores[k] - far(scores, 30);

  const sections: AlignmentSection[] = [];
  let agreeing = 0;
  for (const own of sectionScores) {
    if (own.every((v) => v === -1)) continue;
    const bestLag = firstMax(own);
    sections.push({ offset: (bestLag - A) * STEP_SECONDS, score: own[bestLag] });
    const near = own[firstMax(own, Math.max(0, k - 3), Math.min(2 * A, k + 3))];
    if (near >= far(own, 6) && near > 0.1) agreeing++;
  }
  const agreement = sections.length > 0 ? agreeing / sections.length : 0;

  let left = k;
  let right = k;
  while (left > 0 && scores[left - 1] >= scores[k] - 0.01) left--;
  while (right < 2 * A && scores[right + 1] >= scores[k] - 0.01) right++;
  const uncertainty = (right - left) * STEP_SECONDS;

  const boundary = k < 3 || k > 2 * A - 3;
  const reliable =
    !boundary &&
    scores[k] >= 0.15 &&
    margin >= 0.025 &&
    sections.length >= 3 &&
    agreement >= 0.75 &&
    uncertainty <= 0.16;
  return {
    offset: roundTo((k - A) * STEP_SECONDS, 3),
    reliable,
    score: scores[k],
    margin,
    agreement,
    sections,
    uncertainty,
    reason: boundary ? 'boundary' : reliable ? 'matched' : 'ambiguous',
  };
}

export interface OnsetProfile {
  /** Normalised attack strength, one value every 20 ms. */
  onsets: Float64Array;
  /** 1 at each phrase entrance, 0 elsewhere. */
  phrases: Float64Array;
  phraseCount: number;
}

/** Element floor(0.9·m) of the sorted values within ±radius of each index, kept sorted as the window slides. */
function slidingPercentile90(values: Float64Array, radius: number): Float64Array {
  const n = values.length;
  const out = new Float64Array(n);
  const window: number[] = [];
  const lowerBound = (v: number) => {
    let lo = 0;
    let hi = window.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (window[mid] < v) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const insert = (v: number) => window.splice(lowerBound(v), 0, v);
  const remove = (v: number) => window.splice(lowerBound(v), 1);
  for (let i = 0; i < Math.min(n, radius); i++) insert(values[i]);
  for (let i = 0; i < n; i++) {
    if (i + radius < n) insert(values[i + radius]);
    if (i - radius - 1 >= 0) remove(values[i - radius - 1]);
    out[i] = window[Math.floor(0.9 * window.length)];
  }
  return out;
}

const MAX_GAP_FRAMES = 7;
const MIN_PHRASE_FRAMES = 10;
const MIN_PHRASE_REST_FRAMES = 12;

export function onsetProfile(samples: Float32Array, rate: number): OnsetProfile {
  checkRate(rate, 'Unsupported analysis rate.');
  const signal = blockMeanResample(samples, rate, ENVELOPE_RATE, { nonFiniteMessage: 'Invalid audio.' });
  const count = Math.max(0, 1 + Math.floor((signal.length - ONSET_FRAME) / STEP));
  const frame = new SpectrumFrame(ONSET_FRAME);
  const flux = new LogFlux(4, 224); // 62.5 Hz to 3,500 Hz
  const raw = new Float64Array(count);
  const rms = new Float64Array(count);
  const flatness = new Float64Array(count);
  for (let t = 0; t < count; t++) {
    rms[t] = Math.sqrt(frame.load(signal, t * STEP));
    frame.transform();
    const rise = flux.next(frame.magnitude) / 221;
    if (t > 0) raw[t] = rise;
    let power = 0;
    let logSum = 0;
    for (let k = 6; k <= 76; k++) {
      const p = frame.magnitude[k] * frame.magnitude[k];
      power += p;
      logSum += Math.log(Math.max(1e-16, p));
    }
    flatness[t] = power <= 1e-12 ? 1 : Math.exp(logSum / 71) / (power / 71);
  }

  const localMean = movingMean(raw, 15);
  const lifted = raw.map((v, t) => Math.max(0, v - localMean[t]));
  const scale = movingMean(lifted, 200);
  const onsets = lifted.map((v, t) => Math.min(3, v / Math.max(0.01, scale[t])));

  const loud = slidingPercentile90(rms, 200);
  const voiced = Array.from(rms, (r, t) => r > Math.max(1e-4, 0.13 * loud[t]) && flatness[t] < 0.45);
  let lastVoiced = -1;
  for (let t = 0; t < count; t++) {
    if (!voiced[t]) continue;
    if (lastVoiced >= 0 && t - lastVoiced - 1 <= MAX_GAP_FRAMES) voiced.fill(true, lastVoiced + 1, t);
    lastVoiced = t;
  }

  const phrases = new Float64Array(count);
  let phraseCount = 0;
  let previousEnd = -1;
  for (let t = 0; t < count; ) {
    if (!voiced[t]) {
      t++;
      continue;
    }
    let end = t;
    while (end < count && voiced[end]) end++;
    if (end - t >= MIN_PHRASE_FRAMES && (previousEnd < 0 || t - previousEnd >= MIN_PHRASE_REST_FRAMES)) {
      phrases[t] = 1;
      phraseCount++;
    }
    previousEnd = end;
    t = end;
  }
  return { onsets, phrases, phraseCount };
}

/** wrap(x, P): a value in [−P/2, P/2). */
export function wrapPhase(x: number, period: number): number {
  const r = (x + period / 2) % period;
  return (r < 0 ? r + period : r) - period / 2;
}

const circularDistance = (x: number, y: number, period: number) => Math.abs(wrapPhase(x - y, period));

const BINS = 128;

function phaseHistogram(series: Float64Array, from: number, to: number, period: number): Float64Array {
  const histogram = new Float64Array(BINS);
  for (let a = from; a < to; a++) {
    const time = a * STEP_SECONDS + ONSET_FRAME / 2 / ENVELOPE_RATE;
    const position = ((time % period) / period) * BINS;
    const lo = Math.floor(position);
    const f = position - lo;
    histogram[lo % BINS] += series[a] * (1 - f);
    histogram[(lo + 1) % BINS] += series[a] * f;
  }
  const reach = Math.ceil((0.075 / period) * BINS);
  const smooth = new Float64Array(BINS);
  for (let j = 0; j < BINS; j++) {
    for (let k = -reach; k <= reach; k++) {
      const seconds = (k * period) / BINS / 0.025;
      smooth[j] += histogram[(((j + k) % BINS) + BINS) % BINS] * Math.exp(-0.5 * seconds * seconds);
    }
  }
  const mean = smooth.reduce((a, v) => a + v, 0) / BINS;
  for (let j = 0; j < BINS; j++) smooth[j] -= mean;
  return normalise(smooth, 1e-8);
}

function circularCorrelation(x: Float64Array, y: Float64Array): number[] {
  return Array.from({ length: BINS }, (_, k) => {
    let r = 0;
    for (let j = 0; j < BINS; j++) r += x[j] * y[(((j - k) % BINS) + BINS) % BINS];
    return r;
  });
}

interface RangeReading {
  combined: number[];
  attacksPeak: number;
  entrancesPeak: number;
  combinedPeak: number;
  attacksPhase: number;
  entrancesPhase: number;
  combinedPhase: number;
  combinedBin: number;
  phraseCount: number;
}

export function estimateRhythmPhase(vocal: OnsetProfile, backing: OnsetProfile, bpm: number): RhythmEstimate {
  const period = 60 / bpm / 2;
  const n = Math.min(vocal.onsets.length, backing.onsets.length);
  const phaseOf = (bin: number) => wrapPhase((bin * period) / BINS, period);

  const read = (from: number, to: number): RangeReading => {
    const pulse = phaseHistogram(backing.onsets, from, to, period);
    const attacks = circularCorrelation(phaseHistogram(vocal.onsets, from, to, period), pulse);
    const entrances = circularCorrelation(phaseHistogram(vocal.phrases, from, to, period), pulse);
    const combined = attacks.map((a, k) => 0.65 * a + 0.35 * entrances[k]);
    const [a, e, c] = [firstMax(attacks), firstMax(entrances), firstMax(combined)];
    let phraseCount = 0;
    for (let t = from; t < to; t++) phraseCount += vocal.phrases[t];
    return {
      combined,
      attacksPeak: attacks[a],
      entrancesPeak: entrances[e],
      combinedPeak: combined[c],
      attacksPhase: phaseOf(a),
      entrancesPhase: phaseOf(e),
      combinedPhase: phaseOf(c),
      combinedBin: c,
      phraseCount,
    };
  };

  const whole = read(0, n);
  const parts = [0, 1, 2, 3].map((s) => read(Math.floor((n * s) / 4), Math.floor((n * (s + 1)) / 4)));
  const agreeing = parts.filter(
    (p) =>
      p.phraseCount >= 2 &&
      p.attacksPeak >= 0.45 &&
      p.entrancesPeak >= 0.3 &&
      circularDistance(p.attacksPhase, whole.combinedPhase, period) <= 0.06 &&
      circularDistance(p.entrancesPhase, whole.combinedPhase, period) <= 0.08,
  ).length;

  // Correlations of unit vectors lie in −1..1, so −1 also stands for "no bin that far".
  const rival = whole.combined.reduce(
    (best, v, k) => (circularDistance(phaseOf(k), whole.combinedPhase, period) > 0.08 ? Math.max(best, v) : best),
    -1,
  );
  const margin = whole.combinedPeak - rival;
  let width = 0;
  for (const direction of [1, -1]) {
    for (let step = 1; step <= 64; step++) {
      const bin = (((whole.combinedBin + direction * step) % BINS) + BINS) % BINS;
      if (whole.combined[bin] < whole.combinedPeak - 0.05) break;
      width += period / BINS;
    }
  }
  const split = circularDistance(whole.attacksPhase, whole.entrancesPhase, period);
  const uncertainty = Math.max(0.04, width, 2 * split);

  let reason: RhythmReason;
  if (whole.phraseCount < 8) reason = 'phrases';
  else if (agreeing < 3 || whole.attacksPeak < 0.5 || whole.entrancesPeak < 0.35 || split > 0.08) reason = 'inconsistent';
  else if (uncertainty > 0.14 || margin < 0.15) reason = 'broad';
  else reason = 'matched';

  return {
    reliable: reason === 'matched',
    phase: whole.combinedPhase,
    period,
    bpm,
    score: whole.attacksPeak,
    phraseScore: whole.entrancesPeak,
    agreement: agreeing / 4,
    phraseCount: whole.phraseCount,
    uncertainty,
    sections: parts.map((p) => ({ phase: p.combinedPhase, phrasePhase: p.entrancesPhase, score: p.combinedPeak, phraseCount: p.phraseCount })),
    reason,
  };
}

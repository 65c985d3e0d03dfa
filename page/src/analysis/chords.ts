// Chords of an instrumental on a beat grid: per-beat peak chroma scored against 84 triad and
// seventh templates (with a bass-root term and an optional in-key bonus), then a Viterbi path
// whose switch penalty is lowest on downbeats, cut into spans at silences and chord changes.
import type { MusicalKey } from '../domain/audio';
import { PITCH_CLASSES } from '../domain/audio';
import { CHROMA_RATE, blockMeanResample, chromaFrames, roundTo } from './spectral';

import type { ChordQuality } from '../domain/session';

export type { ChordQuality };

/** Semitones above the root. */
export const CHORD_INTERVALS: Record<ChordQuality, readonly number[]> = {
  maj: [0, 4, 7],
  min: [0, 3, 7],
  '7': [0, 4, 7, 10],
  maj7: [0, 4, 7, 11],
  m7: [0, 3, 7, 10],
  sus2: [0, 2, 7],
  sus4: [0, 5, 7],
  add9: [0, 2, 4, 7],
  dim: [0, 3, 6],
};

/** The qualities the detector chooses from, in the order that settles equal scores. */
export const DETECTED_QUALITIES: readonly ChordQuality[] = ['maj', 'min', '7', 'maj7', 'm7', 'sus4', 'add9'];

export const MINOR_TYPE_QUALITIES: readonly ChordQuality[] = ['min', 'm7'];

export interface ChordGrid {
  beatSeconds: number;
  /** Time of any grid beat; may be negative or past the first beat. */
  firstBeat: number;
  beatsPerBar: number;
  /** Time of a bar's first beat. */
  firstDownbeat: number;
}

export interface DetectedChord {
  start: number;
  end: number;
  root: number;
  quality: ChordQuality;
  confidence: number;
}

export interface ChordsRequest {
  samples: Float32Array;
  sampleRate: number;
  grid: ChordGrid;
  key: MusicalKey | null;
}

export type ChordsReply = { chords: DetectedChord[] } | { error: true };

export const MAJOR_DEGREES: readonly number[] = [0, 2, 4, 5, 7, 9, 11];
export const MINOR_DEGREES: readonly number[] = [0, 2, 3, 5, 7, 8, 10];

const MAX_CHORD_AUDIO_SECONDS = 1200;
const IN_KEY_BONUS = 0.04;
const BASS_ROOT_WEIGHT = 0.35;
const CONFIDENT_MARGIN = 0.15;

interface Template {
  root: number;
  quality: ChordQuality;
  weights: Float64Array;
}

const TEMPLATES: readonly Template[] = PITCH_CLASSES.flatMap((_, root) =>
  DETECTED_QUALITIES.map((quality) => {
    const weights = new Float64Array(12);
    for (const interval of CHORD_INTERVALS[quality]) weights[(root + interval) % 12] = 1;
    weights[root] += 0.5;
    const length = Math.hypot(...weights);
    return { root, quality, weights: weights.map((w) => w / length) };
  }),
);

/** The in-key bonus: chords on the key's degrees whose minor or major third matches the degree. */
export function keyBonus(root: number, quality: ChordQuality, key: MusicalKey | null): number {
  if (!key || key.scale === 'chromatic' || quality === 'sus4') return 0;
  const minorKey = key.scale === 'minor';
  const degrees = minorKey ? MINOR_DEGREES : MAJOR_DEGREES;
  const d = degrees.indexOf((((root - PITCH_CLASSES.indexOf(key.tonic)) % 12) + 12) % 12);
  if (d < 0 || d === 6) return 0;
  const minorDegree = (minorKey ? [0, 3, 4] : [1, 2, 5]).includes(d);
  return minorDegree === MINOR_TYPE_QUALITIES.includes(quality) ? IN_KEY_BONUS : 0;
}

/** Beat times from the first grid beat at or after 0 up to the duration. */
export function chordBeats(grid: ChordGrid, duration: number): number[] {
  const { beatSeconds } = grid;
  let first = grid.firstBeat - Math.floor(grid.firstBeat / beatSeconds) * beatSeconds;
  if (first >= beatSeconds) first -= beatSeconds;
  const beats: number[] = [];
  for (let t = first; t < duration; t = first + beats.length * beatSeconds) beats.push(t);
  return beats;
}

/** The cost of changing chord on each beat: cheapest on downbeats, then mid-bar. */
export function switchPenalties(grid: ChordGrid, beats: readonly number[]): number[] {
  const { beatsPerBar } = grid;
  const downbeat = Math.round((grid.firstDownbeat - beats[0]) / grid.beatSeconds);
  return beats.map((_, e) => {
    const position = (((e - downbeat) % beatsPerBar) + beatsPerBar) % beatsPerBar;
    if (position === 0) return 0.12;
    if (beatsPerBar % 2 === 0 && position === beatsPerBar / 2) return 0.2;
    return 0.3;
  });
}

export function detectChords(samples: Float32Array, rate: number, grid: ChordGrid, key: MusicalKey | null): DetectedChord[] {
  if (!Number.isFinite(rate) || rate < 8000 || rate > 192000 || samples.length / rate > MAX_CHORD_AUDIO_SECONDS) {
    throw new Error('Audio is outside chord analysis limits.');
  }
  if (!(grid.beatSeconds > 0.15 && grid.beatSeconds < 3) || !(grid.beatsPerBar >= 1 && grid.beatsPerBar <= 12)) {
    throw new Error('Invalid beat grid.');
  }
  const signal = blockMeanResample(samples, rate, CHROMA_RATE, { ratioFirst: true });
  const duration = samples.length / rate;
  const frames = chromaFrames(signal, CHROMA_RATE, 4096, 512);
  if (frames.length === 0) return [];
  const beats = chordBeats(grid, duration);
  const n = beats.length;
  if (n === 0) return [];

  const treble = beats.map(() => new Float64Array(12));
  const bass = beats.map(() => new Float64Array(12));
  const energy = new Float64Array(n);
  let f = 0;
  for (let e = 0; e < n; e++) {
    const end = e + 1 < n ? beats[e + 1] : duration;
    while (f < frames.length && frames[f].time < beats[e]) f++;
    let count = 0;
    for (; f < frames.length && frames[f].time < end; f++, count++) {
      for (let q = 0; q < 12; q++) {
        treble[e][q] += frames[f].treble[q];
        bass[e][q] += frames[f].bass[q];
      }
      energy[e] += frames[f].energy;
    }
    if (count > 0) energy[e] /= count;
  }
  const loudest = Math.max(...energy);
  if (!(loudest > 1e-10)) return [];
  const quietBelow = Math.max(0.002 * loudest, 1e-10);
  const silent = Array.from(energy, (v) => v < quietBelow);

  const bonus = TEMPLATES.map((t) => keyBonus(t.root, t.quality, key));
  const scores = beats.map((_, e) => {
    const t = treble[e];
    const b = bass[e];
    const trebleLength = Math.hypot(...t) || 1;
    const bassSum = b.reduce((a, v) => a + v, 0) || 1;
    return Float64Array.from(TEMPLATES, (template, i) => {
      let dot = 0;
      for (let q = 0; q < 12; q++) dot += template.weights[q] * t[q];
      return dot / trebleLength + (BASS_ROOT_WEIGHT * b[template.root]) / bassSum + bonus[i];
    });
  });

  const path = viterbi(scores, switchPenalties(grid, beats));

  const chords: DetectedChord[] = [];
  let open: { from: number; state: number } | null = null;
  const close = (to: number, end: number) => {
    if (open) chords.push(spanChord(scores, open.from, to, open.state, beats[open.from], end));
    open = null;
  };
  for (let e = 0; e < n; e++) {
    if (silent[e]) {
      close(e, beats[e]);
    } else if (!open || path[e] !== open.state) {
      close(e, beats[e]);
      open = { from: e, state: path[e] };
    }
  }
  close(n, duration);
  return chords;
}

/** Best state path where every switch comes from the single best previous state. */
function viterbi(scores: readonly Float64Array[], penalties: readonly number[]): Int32Array {
  const n = scores.length;
  const states = scores[0].length;
  const back = scores.map(() => new Int32Array(states));
  let total = Float64Array.from(scores[0]);
  let next = new Float64Array(states);
  for (let e = 1; e < n; e++) {
    const best = argmax(total);
    const switched = total[best] - penalties[e];
    for (let i = 0; i < states; i++) {
      if (total[i] >= switched) {
        back[e][i] = i;
        next[i] = total[i] + scores[e][i];
      } else {
        back[e][i] = best;
        next[i] = switched + scores[e][i];
      }
    }
    [total, next] = [next, total];
  }
  const path = new Int32Array(n);
  path[n - 1] = argmax(total);
  for (let e = n - 1; e > 0; e--) path[e - 1] = back[e][path[e]];
  return path;
}

function argmax(values: ArrayLike<number>): number {
  let best = 0;
  for (let i = 1; i < values.length; i++) if (values[i] > values[best]) best = i;
  return best;
}

function spanChord(
  scores: readonly Float64Array[],
  from: number,
  to: number,
  state: number,
  start: number,
  end: number,
): DetectedChord {
  const sums = new Float64Array(scores[0].length);
  for (let e = from; e < to; e++) for (let i = 0; i < sums.length; i++) sums[i] += scores[e][i];
  let rival = -Infinity;
  for (let i = 0; i < sums.length; i++) if (i !== state) rival = Math.max(rival, sums[i]);
  const margin = (sums[state] - rival) / Math.max(1, to - from);
  const template = TEMPLATES[state];
  return {
    start: roundTo(start, 4),
    end: roundTo(end, 4),
    root: template.root,
    quality: template.quality,
    confidence: roundTo(Math.min(1, Math.max(0, margin / CONFIDENT_MARGIN)), 3),
  };
}

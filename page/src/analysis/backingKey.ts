// Key of an instrumental: a tonal pitch-class profile from the peaks of non-noisy frames,
// correlated with the 24 major and minor key profiles, then weighed against the diatonic fit
// and cadences of the instrumental's own chords, overall and in four sections.
import type { KeyCandidate, MusicalKey } from '../domain/audio';
import { PITCH_CLASSES } from '../domain/audio';
import {
  CHORD_INTERVALS,
  type ChordQuality,
  MAJOR_DEGREES,
  MINOR_DEGREES,
  MINOR_TYPE_QUALITIES,
  detectChords,
} from './chords';
import { ENVELOPE_RATE, SpectrumFrame, blockMeanResample, peakFrequency, pitchClassOf, spreadPitchClass } from './spectral';

export interface KeyEvidence {
  /** Best key by the pitch-class profile alone; "" when there is none. */
  noteKey: string;
  /** Best key by chord evidence; null when the chords were too few. */
  chordKey: string | null;
  conflict: boolean;
  chordCount: number;
}

export interface BackingKeyResult {
  candidates: KeyCandidate[];
  reliable: boolean;
  clearLead?: boolean;
  agreement: number;
  sections: string[];
  activeSeconds: number;
  evidence?: KeyEvidence;
}

export interface BackingKeyRequest {
  samples: Float32Array;
  sampleRate: number;
}

export type BackingKeyReply = { result: BackingKeyResult } | { error: true };

/** A chord as the evidence weighs it; the detector's chords and the lane's edited ones alike. */
export interface ChordEvidence {
  start: number;
  end: number;
  root: number;
  quality: ChordQuality;
  confidence?: number;
}

/** Probe-tone ratings of the major and minor keys, tonic first. */
export const MAJOR_KEY_PROFILE: readonly number[] = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88];
export const MINOR_KEY_PROFILE: readonly number[] = [6.33, 2.68, 3.52, 5.38, 2.6, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17];

const MAX_KEY_AUDIO_SECONDS = 601;
const MIN_KEY_AUDIO_SECONDS = 8;
const FRAME = 4096;
const HOP = 1600; // 0.2 s at 8 kHz
const FRAME_SECONDS = HOP / ENVELOPE_RATE;
const MIN_ACTIVE_SECONDS = 6;
const MIN_SECTION_SECONDS = 1.5;
const LOW_BIN = 31; // 60.5 Hz
const HIGH_BIN = 1024; // 2,000 Hz

export function keyLabel(key: MusicalKey): string {
  return `${key.tonic} ${key.scale}`;
}

function earlyAnswer(activeSeconds: number): BackingKeyResult {
  return { candidates: [], reliable: false, agreement: 0, sections: [], activeSeconds };
}

interface TonalFrame {
  chroma: Float64Array;
  energy: number;
  section: number;
}

function tonalFrames(signal: Float32Array): TonalFrame[] {
  const frame = new SpectrumFrame(FRAME);
  const kept: TonalFrame[] = [];
  for (let start = 0; start + FRAME <= signal.length; start += HOP) {
    const energy = frame.load(signal, start);
    frame.transform();
    const m = frame.magnitude;
    let power = 0;
    let logSum = 0;
    let largest = 0;
    for (let k = LOW_BIN; k <= HIGH_BIN; k++) {
      const p = m[k] * m[k];
      power += p;
      logSum += Math.log(p + 1e-24);
      largest = Math.max(largest, m[k]);
    }
    const bins = HIGH_BIN - LOW_BIN + 1;
    if (power === 0 || Math.exp(logSum / bins) / (power / bins) > 0.25) continue;
    const chroma = new Float64Array(12);
    for (let k = LOW_BIN; k < HIGH_BIN; k++) {
      if (m[k] >= 0.025 * largest && m[k] > m[k - 1] && m[k] > m[k + 1]) {
        spreadPitchClass(chroma, pitchClassOf(peakFrequency(m, k, ENVELOPE_RATE, FRAME)), Math.sqrt(m[k]), 0.25);
      }
    }
    const sum = chroma.reduce((a, v) => a + v, 0);
    if (sum > 1e-10) {
      kept.push({ chroma: chroma.map((v) => v / sum), energy, section: Math.min(3, Math.floor((4 * start) / signal.length)) });
    }
  }
  return kept;
}

export function detectBackingKey(samples: Float32Array, rate: number): BackingKeyResult {
  if (!Number.isFinite(rate) || rate < 8000 || rate > 192000 || samples.length / rate > MAX_KEY_AUDIO_SECONDS) {
    throw new Error('Audio is outside key analysis limits.');
  }
  if (samples.length / rate < MIN_KEY_AUDIO_SECONDS) return earlyAnswer(0);
  const signal = blockMeanResample(samples, rate, ENVELOPE_RATE, { nonFiniteMessage: 'Invalid audio sample.' });
  const frames = tonalFrames(signal);
  const loudest = frames.reduce((a, f) => Math.max(a, f.energy), 0);
  const activeAbove = Math.max(1e-9, 0.001 * loudest);
  const sectionSums = [0, 1, 2, 3].map(() => new Float64Array(12));
  const sectionCounts = [0, 0, 0, 0];
  for (const f of frames) {
    if (f.energy <= activeAbove) continue;
    sectionCounts[f.section]++;
    for (let q = 0; q < 12; q++) sectionSums[f.section][q] += f.chroma[q];
  }
  const active = sectionCounts.reduce((a, c) => a + c, 0);
  const activeSeconds = active * FRAME_SECONDS;
  if (activeSeconds < MIN_ACTIVE_SECONDS) return earlyAnswer(activeSeconds);
  const profile = Array.from({ length: 12 }, (_, q) => sectionSums.reduce((a, s) => a + s[q], 0));
  const ranked = rankKeys(profile);
  if (ranked.length === 0) return earlyAnswer(activeSeconds);

  const chords = detectChords(samples, rate, { beatSeconds: 0.5, firstBeat: 0, beatsPerBar: 1, firstDownbeat: 0 }, null);
  const overall = weighChordEvidence(ranked, chords);
  const best = keyLabel(overall.candidates[0].key);

  const duration = samples.length / rate;
  const sections: string[] = [];
  for (let t = 0; t < 4; t++) {
    if (sectionCounts[t] * FRAME_SECONDS < MIN_SECTION_SECONDS) continue;
    const from = (t * duration) / 4;
    const to = ((t + 1) * duration) / 4;
    const clipped = chords
      .filter((c) => c.end > from && c.start < to)
      .map((c) => ({ ...c, start: Math.max(from, c.start), end: Math.min(to, c.end) }));
    const own = weighChordEvidence(rankKeys(Array.from(sectionSums[t])), clipped, t === 3);
    if (own.candidates.length > 0) sections.push(keyLabel(own.candidates[0].key));
  }
  const agreement = sections.filter((s) => s === best).length / Math.max(1, sections.length);

  const total = profile.reduce((a, v) => a + v, 0);
  const strongClasses = profile.filter((v) => v > 0.045 * total).length;
  const [first, second] = overall.candidates;
  const clearLead =
    strongClasses >= 5 &&
    sections.length >= 3 &&
    agreement >= 0.75 &&
    first.confidence >= 0.65 &&
    first.confidence - (second?.confidence ?? 0) >= 0.08;
  return {
    candidates: overall.candidates.slice(0, 4),
    reliable: clearLead && !overall.evidence.conflict,
    clearLead,
    agreement,
    sections,
    activeSeconds,
    evidence: overall.evidence,
  };
}

function centred(values: readonly number[]): number[] {
  const mean = values.reduce((a, v) => a + v, 0) / values.length;
  return values.map((v) => v - mean);
}

const CENTRED_PROFILES = { major: centred(MAJOR_KEY_PROFILE), minor: centred(MINOR_KEY_PROFILE) };

/** All 24 keys by correlation with the profile, best first; none for a flat profile. */
export function rankKeys(profile: readonly number[]): KeyCandidate[] {
  if (profile.length !== 12 || profile.some((v) => !Number.isFinite(v) || v < 0)) {
    throw new Error('Invalid pitch-class evidence.');
  }
  const p = centred(profile);
  const length = Math.hypot(...p);
  if (length < 1e-8) return [];
  const candidates: KeyCandidate[] = [];
  for (const scale of ['major', 'minor'] as const) {
    const k = CENTRED_PROFILES[scale];
    const kLength = Math.hypot(...k);
    for (let tonic = 0; tonic < 12; tonic++) {
      let dot = 0;
      for (let e = 0; e < 12; e++) dot += p[e] * k[(e - tonic + 12) % 12];
      const r = dot / (length * kLength);
      candidates.push({ key: { tonic: PITCH_CLASSES[tonic], scale }, confidence: Math.min(1, Math.max(0, r)) });
    }
  }
  return stableSortByConfidence(candidates);
}

function stableSortByConfidence<T extends { confidence: number }>(items: T[]): T[] {
  return items.map((item, i) => ({ item, i })).sort((a, b) => b.item.confidence - a.item.confidence || a.i - b.i).map((x) => x.item);
}

const hasThird = (quality: ChordQuality) => quality !== 'sus2' && quality !== 'sus4';

/** Fit of a chord in a key: root, third and fifth in the key (the raised leading tone admitted on a minor key's dominant). */
export function diatonicFit(chord: ChordEvidence, tonic: number, scale: 'major' | 'minor'): number {
  const intervals = CHORD_INTERVALS[chord.quality];
  const degree = (((chord.root - tonic) % 12) + 12) % 12;
  const allowed = new Set(scale === 'minor' ? MINOR_DEGREES : MAJOR_DEGREES);
  if (scale === 'minor' && degree === 7 && ['maj', '7', 'add9'].includes(chord.quality)) allowed.add(11);
  const inKey = (interval: number) => allowed.has((degree + interval) % 12);
  const third = intervals.includes(3) && !intervals.includes(4) ? 3 : 4;
  const fifth = intervals.includes(6) && !intervals.includes(7) ? 6 : 7;
  if (!inKey(0) || !inKey(third) || !inKey(fifth)) return 0;
  return 0.8 + (0.2 * intervals.filter(inKey).length) / intervals.length;
}

function isTonicChord(chord: ChordEvidence, tonic: number, scale: 'major' | 'minor'): boolean {
  if (chord.root !== tonic || !hasThird(chord.quality)) return false;
  return scale === 'minor' ? MINOR_TYPE_QUALITIES.includes(chord.quality) : ['maj', 'maj7', 'add9'].includes(chord.quality);
}

/** Re-weighs key candidates by the diatonic fit and cadences of the chords. */
export function weighChordEvidence(
  candidates: readonly KeyCandidate[],
  chords: readonly ChordEvidence[],
  finalChordCounts = true,
): { candidates: KeyCandidate[]; evidence: KeyEvidence } {
  const counts = (c: ChordEvidence) => hasThird(c.quality) && c.end - c.start >= 0.4 && (c.confidence ?? 0) >= 0.1;
  const weight = (c: ChordEvidence) => Math.min(8, c.end - c.start) * (0.25 + 0.75 * (c.confidence ?? 0));
  const counting = chords.filter(counts);
  const evidence: KeyEvidence = {
    noteKey: candidates.length > 0 ? keyLabel(candidates[0].key) : '',
    chordKey: null,
    conflict: false,
    chordCount: counting.length,
  };
  const totalWeight = counting.reduce((a, c) => a + weight(c), 0);
  if (totalWeight < 3 || new Set(counting.map((c) => c.root)).size < 3 || candidates.length === 0) {
    return { candidates: candidates.map((c) => ({ key: c.key, confidence: c.confidence })), evidence };
  }

  const weighed = candidates.map((candidate) => {
    const tonic = PITCH_CLASSES.indexOf(candidate.key.tonic);
    const scale = candidate.key.scale === 'minor' ? 'minor' : 'major';
    const diatonic = counting.reduce((a, c) => a + weight(c) * diatonicFit(c, tonic, scale), 0) / totalWeight;
    let pairTotal = 0;
    let cadenceTotal = 0;
    for (let i = 1; i < chords.length; i++) {
      const [a, b] = [chords[i - 1], chords[i]];
      if (a.root === b.root || b.start - a.end > 0.75 || !counts(a) || !counts(b)) continue;
      const w = Math.min(weight(a), weight(b));
      pairTotal += w;
      const interval = (((a.root - tonic) % 12) + 12) % 12;
      if ((interval === 7 || interval === 5) && isTonicChord(b, tonic, scale) && diatonicFit(a, tonic, scale) >= 0.8) {
        cadenceTotal += w;
      }
    }
    const last = chords[chords.length - 1];
    const final = finalChordCounts && last && counts(last) && isTonicChord(last, tonic, scale) ? 1 : 0;
    const cadence = 0.75 * Math.min(1, (4 * cadenceTotal) / Math.max(1, pairTotal)) + 0.25 * final;
    return {
      key: candidate.key,
      harmony: 0.9 * diatonic + 0.1 * cadence,
      confidence: 0.4 * candidate.confidence + 0.5 * diatonic + 0.1 * cadence,
    };
  });
  let best = weighed[0];
  for (const w of weighed) if (w.harmony > best.harmony) best = w;
  evidence.chordKey = keyLabel(best.key);
  evidence.conflict = evidence.chordKey !== evidence.noteKey && best.harmony - weighed[0].harmony >= 0.04;
  return { candidates: stableSortByConfidence(weighed).map(({ key, confidence }) => ({ key, confidence })), evidence };
}

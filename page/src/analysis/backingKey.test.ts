// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { KeyCandidate } from '../domain/audio';
import {
  type ChordEvidence,
  MAJOR_KEY_PROFILE,
  MINOR_KEY_PROFILE,
  detectBackingKey,
  diatonicFit,
  rankKeys,
  weighChordEvidence,
} from './backingKey';
import type { ChordQuality } from './chords';
import { ANALYSIS, noise, progression, silence } from './testing/signals';
import { errorSaying } from '../testing/sentences';

const RATE = 22050;
const MAJ = [0, 4, 7];
const MIN = [0, 3, 7];
const rotate = (profile: readonly number[], tonic: number) => profile.map((_, e) => profile[(e - tonic + 12) % 12]);
const label = (c: KeyCandidate) => `${c.key.tonic} ${c.key.scale}`;
const chord = (start: number, root: number, quality: ChordQuality, seconds = 2, confidence = 1): ChordEvidence => ({
  start,
  end: start + seconds,
  root,
  quality,
  confidence,
});
const song = (chords: [number, number[]][], repeats: number, rate = RATE) =>
  progression(
    Array.from({ length: repeats }, () => chords)
      .flat()
      .map(([root, intervals]) => ({ root, intervals, seconds: 2 })),
    rate,
  );

describe('rankKeys', () => {
  it.each([
    { name: 'the G major profile', profile: rotate(MAJOR_KEY_PROFILE, 7), top: 'G major' },
    { name: 'the F# minor profile', profile: rotate(MINOR_KEY_PROFILE, 6), top: 'F# minor' },
  ])('ranks $name first with confidence 1', ({ profile, top }) => {
    const ranked = rankKeys(profile);
    expect(ranked).toHaveLength(24);
    expect(label(ranked[0])).toBe(top);
    expect(ranked[0].confidence).toBeCloseTo(1, 12);
  });

  it('answers no keys for a flat profile', () => {
    expect(rankKeys(new Array(12).fill(0.5))).toEqual([]);
  });

  it.each([
    { name: 'eleven values', profile: new Array(11).fill(1) },
    { name: 'a negative value', profile: [...new Array(11).fill(1), -0.1] },
    { name: 'a value that is not a number', profile: [...new Array(11).fill(1), NaN] },
  ])('refuses $name', ({ profile }) => {
    expect(() => rankKeys(profile)).toThrow(errorSaying('Invalid pitch-class evidence.'));
  });
});

describe('chord evidence', () => {
  it.each<{ name: string; root: number; quality: ChordQuality; tonic: number; scale: 'major' | 'minor'; fit: number }>([
    { name: 'C major in C major', root: 0, quality: 'maj', tonic: 0, scale: 'major', fit: 1 },
    { name: 'D major in C major', root: 2, quality: 'maj', tonic: 0, scale: 'major', fit: 0 },
    { name: 'G7 in C major', root: 7, quality: '7', tonic: 0, scale: 'major', fit: 1 },
    { name: 'B diminished in C major', root: 11, quality: 'dim', tonic: 0, scale: 'major', fit: 1 },
    { name: 'E major with the raised leading tone in A minor', root: 4, quality: 'maj', tonic: 9, scale: 'minor', fit: 1 },
    { name: 'E maj7 in A minor (the leading tone admitted only for maj, 7, add9)', root: 4, quality: 'maj7', tonic: 9, scale: 'minor', fit: 0 },
    { name: 'F maj7 in C major, all four tones in', root: 5, quality: 'maj7', tonic: 0, scale: 'major', fit: 1 },
    { name: 'C7 in C major, its seventh outside', root: 0, quality: '7', tonic: 0, scale: 'major', fit: 0.95 },
  ])('fits $name at $fit', ({ root, quality, tonic, scale, fit }) => {
    expect(diatonicFit(chord(0, root, quality), tonic, scale)).toBeCloseTo(fit, 12);
  });

  const candidates: KeyCandidate[] = [
    { key: { tonic: 'C', scale: 'major' }, confidence: 0.9 },
    { key: { tonic: 'A', scale: 'minor' }, confidence: 0.85 },
  ];

  it.each([
    { name: 'fewer than three roots', chords: [chord(0, 0, 'maj'), chord(2, 7, 'maj'), chord(4, 0, 'maj')], count: 3 },
    { name: 'less than 3 of weight', chords: [chord(0, 9, 'min', 0.9), chord(1, 2, 'min', 0.9), chord(2, 4, 'maj', 0.9)], count: 3 },
    { name: 'sus chords, short chords and unsure chords only', chords: [chord(0, 0, 'sus4'), chord(2, 2, 'min', 0.3), chord(3, 4, 'min', 2, 0.05)], count: 0 },
  ])('keeps the profile ranking for $name', ({ chords, count }) => {
    expect(weighChordEvidence(candidates, chords)).toEqual({
      candidates,
      evidence: { noteKey: 'C major', chordKey: null, conflict: false, chordCount: count },
    });
  });

  it('lets an A minor cadence over C major notes conflict and lead', () => {
    const chords = [chord(0, 9, 'min'), chord(2, 2, 'min'), chord(4, 4, 'maj'), chord(6, 9, 'min')];
    const { candidates: ranked, evidence } = weighChordEvidence(candidates, chords);
    expect(evidence).toEqual({ noteKey: 'C major', chordKey: 'A minor', conflict: true, chordCount: 4 });
    // A minor: diatonic 1, the E to Am cadence and the final tonic give a cadence score of 1.
    expect(ranked.map(label)).toEqual(['A minor', 'C major']);
    expect(ranked[0].confidence).toBeCloseTo(0.4 * 0.85 + 0.5 + 0.1, 12);
    // C major: E major does not fit, the other three do (6 of 8 weight); no cadence, no final tonic.
    expect(ranked[1].confidence).toBeCloseTo(0.4 * 0.9 + 0.5 * 0.75, 12);
  });

  it('leaves the final chord out when the final term does not count', () => {
    const chords = [chord(0, 9, 'min'), chord(2, 2, 'min'), chord(2.5, 4, 'maj', 3), chord(6, 9, 'min')];
    const full = weighChordEvidence(candidates, chords, true).candidates[0].confidence;
    const withoutFinal = weighChordEvidence(candidates, chords, false).candidates[0].confidence;
    expect(full - withoutFinal).toBeCloseTo(0.1 * 0.25, 12);
  });
});

describe('detectBackingKey', ANALYSIS, () => {
  it.each([
    { name: 'A minor from Am, Dm, E, Am', chords: [[57, MIN], [50, MIN], [52, MAJ], [57, MIN]] as [number, number[]][], key: 'A minor' },
    { name: 'C major from C, F, G, C', chords: [[48, MAJ], [53, MAJ], [55, MAJ], [48, MAJ]] as [number, number[]][], key: 'C major' },
  ])('finds $name with a clear lead in all four sections', ({ chords, key }) => {
    const result = detectBackingKey(song(chords, 5), RATE);
    expect(label(result.candidates[0])).toBe(key);
    expect(result).toMatchObject({ reliable: true, clearLead: true, agreement: 1, sections: [key, key, key, key] });
    expect(result.evidence).toMatchObject({ noteKey: key, chordKey: key, conflict: false });
    expect(result.candidates).toHaveLength(4);
  });

  it.each([
    { name: 'three sections with material can pass the clear-lead test', quietQuarters: 1, sections: 3, clearLead: true },
    { name: 'two sections never pass it', quietQuarters: 2, sections: 2, clearLead: false },
  ])('$name', ({ quietQuarters, sections, clearLead }) => {
    const samples = song([[57, MIN], [50, MIN], [52, MAJ], [57, MIN]], 5);
    samples.fill(0, Math.floor((samples.length * (4 - quietQuarters)) / 4));
    const result = detectBackingKey(samples, RATE);
    expect(result.sections).toEqual(new Array(sections).fill('A minor'));
    expect(result).toMatchObject({ agreement: 1, clearLead });
  });

  it('finds the key of an instrumental sampled at 192 kHz', () => {
    const result = detectBackingKey(song([[57, MIN], [50, MIN], [52, MAJ], [57, MIN]], 2, 192_000), 192_000);
    expect(label(result.candidates[0])).toBe('A minor');
  });

  it('reports no chord key when the chords fill only two roots', () => {
    const result = detectBackingKey(song([[48, MAJ], [55, MAJ]], 10), RATE);
    expect(result.evidence).toMatchObject({ chordKey: null, conflict: false });
    expect(result.reliable).toBe(false);
  });

  it.each([
    { name: '7.9 s of music', samples: () => song([[57, MIN]], 4).subarray(0, Math.round(7.9 * RATE)), active: 0 },
    { name: '8 s of noise, every frame too flat', samples: () => noise(8, RATE), active: 0 },
    {
      name: '5.8 s of tonal frames (29) in 9 s',
      samples: () => {
        const out = silence(9, RATE);
        out.set(progression([{ root: 57, intervals: MIN, seconds: 5.7 }], RATE));
        return out;
      },
      active: 5.8,
    },
  ])('gives the early answer for $name', ({ samples, active }) => {
    const result = detectBackingKey(samples(), RATE);
    expect(result).toEqual({ candidates: [], reliable: false, agreement: 0, sections: [], activeSeconds: expect.closeTo(active, 9) });
  });

  it.each([
    { name: 'a rate under 8 kHz', samples: () => new Float32Array(8 * 7999), rate: 7999, message: 'Audio is outside key analysis limits.' },
    { name: 'a rate over 192 kHz', samples: () => new Float32Array(8 * 192_001), rate: 192_001, message: 'Audio is outside key analysis limits.' },
    { name: 'over 601 s of audio', samples: () => new Float32Array(601 * 8000 + 1), rate: 8000, message: 'Audio is outside key analysis limits.' },
    {
      name: 'a sample that is not finite',
      samples: () => {
        const out = song([[57, MIN]], 5);
        out[RATE] = Infinity;
        return out;
      },
      rate: RATE,
      message: 'Invalid audio sample.',
    },
  ])('refuses $name', ({ samples, rate, message }) => {
    expect(() => detectBackingKey(samples(), rate)).toThrow(errorSaying(message));
  });
});

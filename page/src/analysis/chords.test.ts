// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MusicalKey } from '../domain/audio';
import { type ChordGrid, type ChordQuality, chordBeats, detectChords, keyBonus, switchPenalties } from './chords';
import { ANALYSIS, progression, silence } from './testing/signals';
import { errorSaying } from '../testing/sentences';

const RATE = 22050;
const grid = (beatSeconds: number, firstBeat = 0, beatsPerBar = 4, firstDownbeat = firstBeat): ChordGrid => ({
  beatSeconds,
  firstBeat,
  beatsPerBar,
  firstDownbeat,
});
const MAJ = [0, 4, 7];
const MIN = [0, 3, 7];
const DOM7 = [0, 4, 7, 10];

describe('chord beat grid', () => {
  it.each([0.3, -0.2])('starts beats at 0.3, 0.8, 1.3 for firstBeat %s', (firstBeat) => {
    expect(chordBeats(grid(0.5, firstBeat), 1.5).map((t) => +t.toFixed(9))).toEqual([0.3, 0.8, 1.3]);
  });

  it('starts at 0 for firstBeat 0', () => {
    expect(chordBeats(grid(0.5, 0), 1.2)).toEqual([0, 0.5, 1]);
  });

  it.each([
    { beatsPerBar: 4, penalties: [0.2, 0.3, 0.12, 0.3, 0.2, 0.3, 0.12] },
    { beatsPerBar: 3, penalties: [0.3, 0.3, 0.12, 0.3, 0.3, 0.12, 0.3] },
    { beatsPerBar: 1, penalties: [0.12, 0.12, 0.12, 0.12, 0.12, 0.12, 0.12] },
  ])('puts the downbeat at 1.3 with $beatsPerBar beats a bar', ({ beatsPerBar, penalties }) => {
    const g = grid(0.5, 0.3, beatsPerBar, 1.3);
    expect(switchPenalties(g, chordBeats(g, 3.5))).toEqual(penalties);
  });
});

describe('keyBonus', () => {
  const C_MAJOR: MusicalKey = { tonic: 'C', scale: 'major' };
  const A_MINOR: MusicalKey = { tonic: 'A', scale: 'minor' };
  it.each<{ name: string; root: number; quality: ChordQuality; key: MusicalKey | null; bonus: number }>([
    { name: 'D minor in C major', root: 2, quality: 'min', key: C_MAJOR, bonus: 0.04 },
    { name: 'D major in C major', root: 2, quality: 'maj', key: C_MAJOR, bonus: 0 },
    { name: 'C maj7 in C major', root: 0, quality: 'maj7', key: C_MAJOR, bonus: 0.04 },
    { name: 'B minor on the seventh degree of C major', root: 11, quality: 'min', key: C_MAJOR, bonus: 0 },
    { name: 'C# major off the degrees of C major', root: 1, quality: 'maj', key: C_MAJOR, bonus: 0 },
    { name: 'G sus4 in C major', root: 7, quality: 'sus4', key: C_MAJOR, bonus: 0 },
    { name: 'E major in A minor', root: 4, quality: 'maj', key: A_MINOR, bonus: 0 },
    { name: 'E minor in A minor', root: 4, quality: 'min', key: A_MINOR, bonus: 0.04 },
    { name: 'C major in A minor', root: 0, quality: 'maj', key: A_MINOR, bonus: 0.04 },
    { name: 'any chord in a chromatic key', root: 2, quality: 'min', key: { tonic: 'C', scale: 'chromatic' }, bonus: 0 },
    { name: 'any chord without a key', root: 0, quality: 'maj', key: null, bonus: 0 },
  ])('gives $bonus to $name', ({ root, quality, key, bonus }) => {
    expect(keyBonus(root, quality, key)).toBe(bonus);
  });
});

describe('detectChords', ANALYSIS, () => {
  it('labels a synthesised progression by root and quality on its beats', () => {
    const samples = progression(
      [
        { root: 48, intervals: MAJ, seconds: 2 },
        { root: 57, intervals: MIN, seconds: 2 },
        { root: 53, intervals: MAJ, seconds: 2 },
        { root: 55, intervals: DOM7, seconds: 2 },
      ],
      RATE,
    );
    const chords = detectChords(samples, RATE, grid(0.5), null);
    expect(chords.map(({ start, end, root, quality }) => ({ start, end, root, quality }))).toEqual([
      { start: 0, end: 2, root: 0, quality: 'maj' },
      { start: 2, end: 4, root: 9, quality: 'min' },
      { start: 4, end: 6, root: 5, quality: 'maj' },
      { start: 6, end: 8, root: 7, quality: '7' },
    ]);
    for (const chord of chords) expect(chord.confidence).toBeGreaterThan(0.3);
  });

  // A beat is silent below 0.002 of the loudest beat's energy: a stretch at that share of the
  // energy, a little below or above, is left out or kept.
  it.each([
    { stretch: 'silent', energy: 0, gives: 'splits it, its beats left out', chords: ['2 min', '2 min'] },
    { stretch: 'at 0.0017 of the energy', energy: 0.0017, gives: 'splits it, its beats left out', chords: ['2 min', '2 min'] },
    { stretch: 'at 0.0024 of the energy', energy: 0.0024, gives: 'stays in it', chords: ['2 min'] },
  ])('a stretch $stretch within one chord $gives', ({ energy, chords: expected }) => {
    const samples = progression([{ root: 50, intervals: MIN, seconds: 6 }], RATE);
    const quiet = samples.subarray(2 * RATE, 4 * RATE);
    quiet.forEach((v, i) => (quiet[i] = v * Math.sqrt(energy)));
    const chords = detectChords(samples, RATE, grid(0.5), null);
    expect(chords.map(({ root, quality }) => `${root} ${quality}`)).toEqual(expected);
    if (expected.length === 2) {
      expect(chords[0].end).toBeLessThanOrEqual(2.5);
      expect(chords[1].start).toBeGreaterThanOrEqual(3.5);
    }
  });

  it.each([
    { name: 'silence', samples: () => silence(4, RATE), g: grid(0.5) },
    { name: 'audio shorter than one chroma frame', samples: () => progression([{ root: 48, intervals: MAJ, seconds: 0.3 }], RATE), g: grid(0.5) },
    { name: 'a first beat past the end', samples: () => progression([{ root: 48, intervals: MAJ, seconds: 0.5 }], RATE), g: grid(2, 0.7) },
  ])('answers no chords for $name', ({ samples, g }) => {
    expect(detectChords(samples(), RATE, g, null)).toEqual([]);
  });

  it.each([
    { name: 'a beat of 0.15 s', rate: RATE, seconds: 1, g: grid(0.15), message: 'Invalid beat grid.' },
    { name: 'a beat of 3 s', rate: RATE, seconds: 1, g: grid(3), message: 'Invalid beat grid.' },
    { name: '13 beats a bar', rate: RATE, seconds: 1, g: grid(0.5, 0, 13), message: 'Invalid beat grid.' },
    { name: 'a rate under 8 kHz', rate: 7999, seconds: 1, g: grid(0.5), message: 'Audio is outside chord analysis limits.' },
    { name: 'a rate that is not a number', rate: NaN, seconds: 0, g: grid(0.5), message: 'Audio is outside chord analysis limits.' },
    { name: 'over 1,200 s of audio', rate: 8000, seconds: 1200.001, g: grid(0.5), message: 'Audio is outside chord analysis limits.' },
  ])('refuses $name', ({ rate, seconds, g, message }) => {
    const samples = new Float32Array(Number.isFinite(rate) ? Math.ceil(seconds * rate) : 0);
    expect(() => detectChords(samples, rate, g, null)).toThrow(errorSaying(message));
  });

  it('accepts 12 beats a bar', () => {
    expect(detectChords(silence(1, RATE), RATE, grid(0.5, 0, 12), null)).toEqual([]);
  });
});

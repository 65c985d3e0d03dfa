import { describe, expect, it } from 'vitest';
import type { SongChord } from './chordTheory';
import {
  chordGridLines,
  joinChords,
  moveChordEdge,
  nearestLine,
  quantiseChords,
  quantiseMessage,
  replaceChord,
  shiftChords,
  splitChord,
} from './chordEdits';

const c = (start: number, end: number, confidence?: number): SongChord =>
  confidence === undefined ? { start, end, root: 0, quality: 'maj' } : { start, end, root: 0, quality: 'maj', confidence };
const spans = (chords: readonly SongChord[]) => chords.map((chord) => [chord.start, chord.end]);

describe('chord edits', () => {
  it('shifts by a rounded amount, and by 0 returns an equal copy without rounding', () => {
    const chords = [c(1.00004, 2.123456, 0.8)];
    const same = shiftChords(chords, 0);
    expect(same).toEqual(chords);
    expect(same).not.toBe(chords);
    expect(spans(shiftChords(chords, 0.5))).toEqual([[1.5, 2.6235]]);
    expect(spans(shiftChords(chords, -1.5))).toEqual([[-0.5, 0.6235]]);
  });

  it('replaces a chord, which becomes the user’s', () => {
    expect(replaceChord([c(0, 1, 0.9), c(1, 2, 0.9)], 1, { root: 4, quality: 'm7' })).toEqual([c(0, 1, 0.9), { start: 1, end: 2, root: 4, quality: 'm7' }]);
  });

  it.each([
    ['0.05 s after the start', 1.05, [[1, 2]]],
    ['0.051 s after the start', 1.051, [[1, 1.051], [1.051, 2]]],
    ['0.05 s before the end', 1.95, [[1, 2]]],
    ['outside the chord', 2.5, [[1, 2]]],
  ])('splits at %s', (_name, time, expected) => {
    const result = splitChord([c(1, 2, 0.7)], 0, time);
    expect(spans(result)).toEqual(expected);
    expect(result.every((chord) => chord.confidence === 0.7)).toBe(true);
  });

  it('joins with the next chord, keeping the first chord’s identity, and leaves the last alone', () => {
    const chords = [c(0, 1, 0.9), { ...c(1.5, 3), root: 7 }, c(3, 4)];
    expect(joinChords(chords, 0)).toEqual([c(0, 3, 0.9), c(3, 4)]);
    expect(joinChords(chords, 2)).toEqual(chords);
  });

  const list = [c(0, 1, 0.9), c(1, 2, 0.9), c(2.5, 3, 0.9)];
  it.each([
    ['end onto the touching next chord', 0, 'end', 1.95, [[0, 1.9], [1.9, 2], [2.5, 3]]],
    ['end back past the minimum length', 0, 'end', -1, [[0, 0.1], [0.1, 2], [2.5, 3]]],
    ['end into a gap, stopped by the next start', 1, 'end', 2.8, [[0, 1], [1, 2.5], [2.5, 3]]],
    ['end of the last chord, unbounded', 2, 'end', 9, [[0, 1], [1, 2], [2.5, 9]]],
    ['start onto the touching previous chord', 1, 'start', 0.02, [[0, 0.1], [0.1, 2], [2.5, 3]]],
    ['start into a gap, stopped by the previous end', 2, 'start', 1, [[0, 1], [1, 2], [2, 3]]],
    ['start of the first chord, unbounded', 0, 'start', -4, [[-4, 1], [1, 2], [2.5, 3]]],
    ['start past its own end', 2, 'start', 5, [[0, 1], [1, 2], [2.9, 3]]],
  ] as const)('moves the %s', (_name, index, edge, time, expected) => {
    const result = moveChordEdge(list, index, edge, time);
    expect(result.map((chord) => [Number(chord.start.toFixed(9)), Number(chord.end.toFixed(9))])).toEqual(expected);
  });

  it('drops the confidence of both changed chords only, and ignores a move under 1e-9 s', () => {
    const result = moveChordEdge(list, 0, 'end', 1.5);
    expect(result.map((chord) => chord.confidence)).toEqual([undefined, undefined, 0.9]);
    expect(moveChordEdge(list, 0, 'end', 1 + 5e-10)).toEqual(list);
  });
});

describe('chord grid and quantising', () => {
  it.each([
    ['bars of 4/4 at 120', 'bar', 4, [0, 2]],
    ['beats of 3/4 at 120', 'beat', 3, [-1, -0.5, 0, 0.5, 1, 1.5, 2, 2.5, 3]],
  ] as const)('%s', (_name, kind, meter, lines) => {
    expect(chordGridLines(0.5, 2, 120, 0, meter, kind)).toEqual(lines);
  });

  it('puts half beats between every pair of beats, across bar lines too', () => {
    const lines = chordGridLines(0, 0.1, 120, 0, 2, 'half');
    expect(lines).toEqual([-1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1]);
  });

  it.each([
    ['no tempo', 0, 0, 1],
    ['a NaN bar one', 120, Number.NaN, 1],
    ['to before from', 120, 0, -1],
  ])('draws no lines with %s', (_name, bpm, barOne, to) => {
    expect(chordGridLines(0, to, bpm, barOne, 4, 'beat')).toEqual([]);
  });

  it.each([
    [0.24, 0],
    [0.25, 0],
    [0.26, 0.5],
    [-3, 0],
    [9, 1],
  ])('nearest line of %s is %s', (time, line) => expect(nearestLine([0, 0.5, 1], time)).toBe(line));

  it('drops a chord that collapses onto one line, and the next chord closes the gap', () => {
    const chords = [c(0.1, 0.9, 0.8), c(1.1, 1.3), c(1.4, 2.9)];
    const result = quantiseChords(chords, [0, 1, 2, 3]);
    expect(spans(result.chords)).toEqual([[0, 1], [1, 3]]);
    expect(result).toMatchObject({ moved: 2, removed: 1 });
    expect(result.chords[0].confidence).toBe(0.8);
  });

  it('gives back the chords unchanged without lines', () => {
    const chords = [c(0.1, 0.9)];
    expect(quantiseChords(chords, [])).toEqual({ chords, moved: 0, removed: 0 });
  });

  it.each([
    [{ moved: 0, removed: 0 }, 'half', 'Every chord change is already on a half beat.'],
    [{ moved: 3, removed: 0 }, 'bar', 'Moved 3 of 5 chords to the nearest bar. Undo puts them back.'],
    [
      { moved: 2, removed: 1 },
      'beat',
      'Moved 2 of 5 chords to the nearest beat. One chord too short to fill a beat joined the chords beside it. Undo puts them back.',
    ],
    [
      { moved: 0, removed: 2 },
      'bar',
      'Moved 0 of 5 chords to the nearest bar. 2 chords too short to fill a bar joined the chords beside them. Undo puts them back.',
    ],
  ] as const)('message for %j to the %s', (counts, kind, text) => {
    expect(quantiseMessage({ chords: [], ...counts }, 5, kind)).toBe(text);
  });
});

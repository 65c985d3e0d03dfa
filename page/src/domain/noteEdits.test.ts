import { describe, expect, it } from 'vitest';
import type { PitchFrame, SungNote } from './audio';
import { effectiveNotes } from './noteEdits';

// The sentences the user reads, written out: a changed text must fail here.
const MERGE_GONE = 'A note merge belongs to a note that no longer exists.';
const MERGE_NOT_NEIGHBOURS = 'Merged notes must be next to each other.';
const SPLIT_GONE = 'A note split belongs to a note that no longer exists.';
const SPLIT_POSITION = 'Split inside the note, at least 40 ms from either end.';

const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
const voiced = (timeSeconds: number, midi: number, confidence = 0.8): PitchFrame => ({ timeSeconds, frequencyHz: hz(midi), confidence });
const unvoiced = (timeSeconds: number): PitchFrame => ({ timeSeconds, frequencyHz: null, confidence: 0 });
const note = (id: string, start: number, end: number, suggestedMidi: number | null = 60): SungNote => ({
  id,
  startSeconds: start,
  endSeconds: end,
  measuredMidi: 60,
  suggestedMidi,
  confidence: 0.5,
});

const P = note('P', 0, 0.2);
const Q = note('Q', 0.2, 0.4);
const R = note('R', 0.4, 0.6);

describe('effectiveNotes refusals', () => {
  it.each([
    { name: 'a split of a missing note', splits: [{ noteId: 'X', atSeconds: 0.1 }], merges: [], message: SPLIT_GONE },
    { name: 'a cut 0.001 s closer than 40 ms to the start', splits: [{ noteId: 'P', atSeconds: 0.039 }], merges: [], message: SPLIT_POSITION },
    { name: 'a cut 0.001 s closer than 40 ms to the end', splits: [{ noteId: 'P', atSeconds: 0.161 }], merges: [], message: SPLIT_POSITION },
    { name: 'a cut that is not a number', splits: [{ noteId: 'P', atSeconds: NaN }], merges: [], message: SPLIT_POSITION },
    { name: 'an infinite cut', splits: [{ noteId: 'P', atSeconds: Infinity }], merges: [], message: SPLIT_POSITION },
    { name: 'a second split of the note the first one replaced', splits: [{ noteId: 'P', atSeconds: 0.1 }, { noteId: 'P', atSeconds: 0.1 }], merges: [], message: SPLIT_GONE },
    { name: 'a merge of a missing note', splits: [], merges: [{ noteIds: ['P', 'X'] }], message: MERGE_GONE },
    { name: 'a merge naming the later note first', splits: [], merges: [{ noteIds: ['Q', 'P'] }], message: MERGE_NOT_NEIGHBOURS },
    { name: 'a merge of one note with itself', splits: [], merges: [{ noteIds: ['P', 'P'] }], message: MERGE_NOT_NEIGHBOURS },
    { name: 'a merge of notes that are not neighbours', splits: [], merges: [{ noteIds: ['P', 'R'] }], message: MERGE_NOT_NEIGHBOURS },
    { name: 'a good split followed by a bad merge', splits: [{ noteId: 'P', atSeconds: 0.1 }], merges: [{ noteIds: ['P', 'Q'] }], message: MERGE_GONE },
  ] as const)('refuses $name', ({ splits, merges, message }) => {
    expect(effectiveNotes([P, Q, R], [], [...splits], merges.map((m) => ({ noteIds: [...m.noteIds] as [string, string] })))).toEqual({
      ok: false,
      message,
    });
  });
});

describe('effectiveNotes derivation', () => {
  it('without edits gives the analysis notes unchanged, in order', () => {
    const result = effectiveNotes([P, Q, R], []);
    expect(result).toEqual({ ok: true, notes: [P, Q, R] });
  });

  it('accepts cuts exactly 40 ms from either end, and a part can be split again', () => {
    const result = effectiveNotes([P], [], [
      { noteId: 'P', atSeconds: 0.04 },
      { noteId: 'P:b', atSeconds: 0.16 },
    ]);
    expect(result.ok && result.notes.map((n) => [n.id, n.startSeconds, n.endSeconds])).toEqual([
      ['P:a', 0, 0.04],
      ['P:b:a', 0.04, 0.16],
      ['P:b:b', 0.16, 0.2],
    ]);
  });

  it('a frame at the cut belongs to part b and a frame at the note end to neither', () => {
    // one frame each, so that a wrongly included neighbour would become the upper median
    const frames = [voiced(0.0, 50), voiced(0.1, 70), voiced(0.2, 90)];
    const result = effectiveNotes([P], frames, [{ noteId: 'P', atSeconds: 0.1 }]);
    expect(result.ok && result.notes.map((n) => Math.round(n.measuredMidi * 1000) / 1000)).toEqual([50, 70]);
  });

  it.each([
    { name: 'an even count takes the upper middle value', midis: [60, 61, 62, 63], measured: 62, suggested: 62 },
    { name: 'a half rounds upward', midis: [60.4, 60.5, 60.6], measured: 60.5, suggested: 61 },
  ])('measures the median: $name', ({ midis, measured, suggested }) => {
    const frames = midis.map((midi, i) => voiced(0.2 + i * 0.02, midi));
    const result = effectiveNotes([P, Q], frames, [], [{ noteIds: ['P', 'Q'] }]);
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.notes[0].id).toBe('P+Q');
    expect(result.notes[0].measuredMidi).toBeCloseTo(measured, 9);
    expect(result.notes[0].suggestedMidi).toBe(suggested);
  });

  it('an unvoiced part keeps the parent pitch (an absent suggestion stays absent) with confidence 0', () => {
    const parent = { ...note('N', 0, 0.2), measuredMidi: 64.3 };
    delete parent.suggestedMidi;
    const result = effectiveNotes([parent], [unvoiced(0.02), unvoiced(0.04)], [{ noteId: 'N', atSeconds: 0.1 }]);
    expect(result.ok && result.notes[0]).toEqual({ id: 'N:a', startSeconds: 0, endSeconds: 0.1, measuredMidi: 64.3, confidence: 0 });
  });

  it('a merged note without voiced frames takes the first note values, never the second', () => {
    const first = { ...note('A', 0, 0.1, 55), measuredMidi: 55.2 };
    const second = { ...note('B', 0.1, 0.2, 70), measuredMidi: 70.1 };
    const result = effectiveNotes([first, second], [], [], [{ noteIds: ['A', 'B'] }]);
    expect(result.ok && result.notes).toEqual([
      { id: 'A+B', startSeconds: 0, endSeconds: 0.2, measuredMidi: 55.2, suggestedMidi: 55, confidence: 0 },
    ]);
  });

  it('merging the parts of a split measures afresh over the whole span', () => {
    const frames = [voiced(0.02, 60, 1), voiced(0.12, 62, 0.5)];
    const result = effectiveNotes([P], frames, [{ noteId: 'P', atSeconds: 0.1 }], [{ noteIds: ['P:a', 'P:b'] }]);
    expect(result.ok && result.notes.map((n) => [n.id, n.startSeconds, n.endSeconds, n.confidence])).toEqual([['P:a+P:b', 0, 0.2, 0.75]]);
  });
});

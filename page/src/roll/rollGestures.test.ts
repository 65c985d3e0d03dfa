import { describe, expect, it } from 'vitest';
import type { SungNote } from '../domain/audio';
import { effectiveTiming, lengthDragBounds, lengthNeighbours, noteAtTime, sameDrags } from './rollGestures';
import { splitRefusal } from './rollStatus';

const note = (id: string, start: number, end: number): SungNote => ({
  id,
  startSeconds: start,
  endSeconds: end,
  measuredMidi: 60,
  confidence: 0.9,
});

describe('lengthDragBounds', () => {
  // A 0.2 s note sung from 1.0 s, with neighbours far away unless a row says otherwise.
  const sung = note('n', 1, 1.2);
  it.each([
    ['the end dragged far right stops at twice the sung length', 'end', 1, 1.2, 5, 0, 10, 0, 0.4],
    ['the end dragged far left stops at half the sung length', 'end', 1, 1.2, -5, 0, 10, 0, 0.1],
    ['the start dragged far left stops at twice the sung length', 'start', 1, 1.2, -5, 0, 10, -0.2, 0.4],
    ['the start dragged far right stops at half the sung length', 'start', 1, 1.2, 5, 0, 10, 0.1, 0.1],
    ['the end stops at the next note', 'end', 1, 1.2, 5, 0, 1.3, 0, 0.3],
    ['the start stops at the previous note', 'start', 1, 1.2, -5, 0.95, 10, -0.05, 0.25],
    ['a moved note keeps its start within half a second of the sung one', 'start', 0.6, 0.8, -5, 0, 10, -0.5, 0.3],
    ['a note whose neighbours leave no room keeps its place', 'end', 1, 1.2, 5, 0, 1.05, 0, 0.2],
  ] as const)('%s', (_name, edge, start, end, delta, previous, next, offset, duration) => {
    const result = lengthDragBounds(sung, edge, start, end, delta, previous, next);
    expect(result.offset).toBeCloseTo(offset, 9);
    expect(result.duration).toBeCloseTo(duration, 9);
  });

  it('never leaves 0.1–0.4 s for a 0.2 s note, whatever the drag', () => {
    for (const edge of ['start', 'end'] as const) {
      for (let delta = -3; delta <= 3; delta += 0.05) {
        const { duration } = lengthDragBounds(sung, edge, 1, 1.2, delta, 0, 10);
        expect(duration).toBeGreaterThanOrEqual(0.1 - 1e-9);
        expect(duration).toBeLessThanOrEqual(0.4 + 1e-9);
      }
    }
  });
});

describe('where notes sit', () => {
  const notes = [note('a', 1, 2), note('b', 2.5, 3), note('c', 4, 5)];

  it('takes an explicit timing, else the render’s shift, else none', () => {
    const corrected = new Map([['b', { ...notes[1], startSeconds: 2.6, endSeconds: 3.1 }]]);
    expect(effectiveTiming(notes, [{ noteId: 'a', offsetSeconds: -0.2 }], corrected)).toEqual([
      { noteId: 'a', offsetSeconds: -0.2 },
      { noteId: 'b', offsetSeconds: expect.closeTo(0.1, 9) },
      { noteId: 'c', offsetSeconds: 0 },
    ]);
  });

  it('gives a resized note the room between the latest end before it and the next start', () => {
    expect(lengthNeighbours(notes, 'b', 10)).toEqual({ previous: 2, next: 4 });
    expect(lengthNeighbours(notes, 'a', 10)).toEqual({ previous: 0, next: 2.5 });
    expect(lengthNeighbours(notes, 'c', 4.8)).toEqual({ previous: 3, next: 4.8 });
  });

  it('finds the first note holding a time, whatever its pitch', () => {
    expect(noteAtTime(notes, 2.7)?.id).toBe('b');
    expect(noteAtTime(notes, 3.5)).toBeNull();
  });
});

describe('splitRefusal', () => {
  const plain = note('take-note-3', 1, 2);
  it.each([
    ['no note selected', null, 1.5, 'Select a note.'],
    ['a merged note', note('take-note-3+take-note-4', 1, 2), 1.5, 'Merged notes are not split; undo the merge to separate them.'],
    ['no playhead', plain, null, 'Move the playhead inside the note.'],
    ['a playhead 30 ms from the start', plain, 1.03, 'Split inside the note, at least 40 ms from either end.'],
    ['a playhead inside the note', plain, 1.5, null],
  ] as const)('%s', (_name, primary, position, expected) => {
    expect(splitRefusal(primary, position)).toBe(expected);
  });
});

describe('sameDrags', () => {
  const drag = { noteId: 'a', midi: 62, duration: 0.5 };
  it.each([
    ['the same values in new objects', [drag], [{ ...drag }], true],
    ['no drags either side', [], [], true],
    ['another semitone', [drag], [{ ...drag, midi: 63 }], false],
    ['an offset where there was none', [drag], [{ ...drag, offset: 0.1 }], false],
    ['another length', [drag], [{ ...drag, duration: 0.6 }], false],
    ['another note', [drag], [{ ...drag, noteId: 'b' }], false],
    ['a note more', [drag], [drag, { noteId: 'b', midi: 60 }], false],
  ])('%s: %j', (_, a, b, same) => {
    expect(sameDrags(a, b)).toBe(same);
  });
});

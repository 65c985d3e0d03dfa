// The arithmetic of the piano roll's pointer gestures: where a resized note may end up, where
// every note currently sits in time, which note a click on empty plot lands on, and whether a
// move changed what a drag shows.
import type { NoteLength, NoteTiming, SungNote } from '../domain/audio';
import type { DragValue } from './noteLayers';

export type NoteEdge = 'start' | 'end';

export interface LengthEdit {
  offset: number;
  duration: number;
}

/** A length drag starts changing the note only past this horizontal distance. */
export const LENGTH_DRAG_THRESHOLD_PX = 4;
/** Within this distance in any direction a press is still a click. */
export const CLICK_SLOP_PX = 5;
/** Past this horizontal distance a press over empty plot becomes a loop marquee. */
export const MARQUEE_THRESHOLD_PX = 6;
/** How far a resized note's start may move from where it was sung. */
const START_REACH_SECONDS = 0.5;
const SHORTEST_SHARE = 0.5;
const LONGEST_SHARE = 2;

const clamp = (value: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, value));

/**
 * One edge of a note moved by delta seconds: the note stays between half and twice its sung
 * length, its start within half a second of the sung start, and off its neighbours. When the
 * neighbours leave no such place the note keeps its start and end.
 */
export function lengthDragBounds(
  sung: Pick<SungNote, 'startSeconds' | 'endSeconds'>,
  edge: NoteEdge,
  start: number,
  end: number,
  delta: number,
  previous: number,
  next: number,
): LengthEdit {
  const length = sung.endSeconds - sung.startSeconds;
  let newStart = start;
  let newEnd = end;
  if (edge === 'start') {
    const lowest = Math.max(previous, sung.startSeconds - START_REACH_SECONDS, end - LONGEST_SHARE * length);
    const highest = Math.min(end - SHORTEST_SHARE * length, sung.startSeconds + START_REACH_SECONDS);
    if (lowest <= highest) newStart = clamp(start + delta, lowest, highest);
  } else {
    const lowest = start + SHORTEST_SHARE * length;
    const highest = Math.min(next, start + LONGEST_SHARE * length);
    if (lowest <= highest) newEnd = clamp(end + delta, lowest, highest);
  }
  return { offset: newStart - sung.startSeconds, duration: newEnd - newStart };
}

/**
 * Every note's current offset: its explicit timing edit, else where the render moved it, so
 * that notes shifted without an edit count where they are heard.
 */
export function effectiveTiming(
  notes: readonly SungNote[],
  timing: readonly NoteTiming[],
  corrected: ReadonlyMap<string, SungNote>,
): NoteTiming[] {
  const explicit = new Map(timing.map((entry) => [entry.noteId, entry.offsetSeconds]));
  return notes.map((note) => ({
    noteId: note.id,
    offsetSeconds:
      explicit.get(note.id) ?? (corrected.get(note.id)?.startSeconds ?? note.startSeconds) - note.startSeconds,
  }));
}

/** The room a resized note has: the latest end before it and the earliest start after it. */
export function lengthNeighbours(
  effective: readonly SungNote[],
  noteId: string,
  duration: number,
): { previous: number; next: number } {
  const note = effective.find((candidate) => candidate.id === noteId);
  let previous = 0;
  let next = duration;
  if (!note) return { previous, next };
  for (const other of effective) {
    if (other.id === noteId) continue;
    if (other.startSeconds < note.startSeconds) previous = Math.max(previous, other.endSeconds);
    else next = Math.min(next, other.startSeconds);
  }
  return { previous, next };
}

/** The first note, in note order, whose time span holds t, whatever its pitch. */
export function noteAtTime(effective: readonly SungNote[], t: number): SungNote | null {
  return effective.find((note) => note.startSeconds <= t && t <= note.endSeconds) ?? null;
}

/** A note's length edit or its sung length. */
export function editedLength(note: SungNote, lengths: readonly NoteLength[]): number {
  return lengths.find((entry) => entry.noteId === note.id)?.durationSeconds ?? note.endSeconds - note.startSeconds;
}

/** Whether two lists of drag values put the same notes at the same places. */
export function sameDrags(a: readonly DragValue[], b: readonly DragValue[]): boolean {
  return (
    a.length === b.length &&
    a.every((drag, i) => drag.noteId === b[i].noteId && drag.midi === b[i].midi && drag.offset === b[i].offset && drag.duration === b[i].duration)
  );
}

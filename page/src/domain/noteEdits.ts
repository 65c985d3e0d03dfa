// The page's copy of the structural note-edit rules, so the piano roll shows exactly the
// notes the core renders: same ids, same spans, same measurements, same refusals.
import type { NoteMerge, NoteSplit, PitchFrame, SungNote } from './audio';
import { hzToMidi } from './pitch';

export const MIN_PART_SECONDS = 0.04;

export const SPLIT_GONE = 'A note split belongs to a note that no longer exists.';
export const SPLIT_POSITION = 'Split inside the note, at least 40 ms from either end.';
export const MERGE_GONE = 'A note merge belongs to a note that no longer exists.';
export const MERGE_NOT_NEIGHBOURS = 'Merged notes must be next to each other.';

export type EffectiveNotes = { ok: true; notes: SungNote[] } | { ok: false; message: string };

export function splitPartIds(noteId: string): [string, string] {
  return [`${noteId}:a`, `${noteId}:b`];
}

export function mergedNoteId(first: string, second: string): string {
  return `${first}+${second}`;
}

export function splitError(note: SungNote, atSeconds: number): string | null {
  if (
    !Number.isFinite(atSeconds) ||
    atSeconds < note.startSeconds + MIN_PART_SECONDS ||
    atSeconds > note.endSeconds - MIN_PART_SECONDS
  ) {
    return SPLIT_POSITION;
  }
  return null;
}

/** Index of the first frame whose time is not before t (frames sorted by time). */
export function firstFrameAtOrAfter(frames: readonly PitchFrame[], t: number): number {
  let lo = 0;
  let hi = frames.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (frames[mid].timeSeconds < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** A note over [start, end) measured from its frames, falling back on parent when unvoiced. */
export function measured(
  frames: readonly PitchFrame[],
  id: string,
  start: number,
  end: number,
  parent: SungNote,
): SungNote {
  const from = firstFrameAtOrAfter(frames, start);
  const to = Math.max(from, firstFrameAtOrAfter(frames, end));
  const pitches: number[] = [];
  let confidenceSum = 0;
  for (let i = from; i < to; i += 1) {
    const frame = frames[i];
    confidenceSum += frame.confidence;
    if (frame.frequencyHz != null) pitches.push(hzToMidi(frame.frequencyHz));
  }
  pitches.sort((a, b) => a - b);
  const count = to - from;
  const note: SungNote = {
    id,
    startSeconds: start,
    endSeconds: end,
    measuredMidi: parent.measuredMidi,
    confidence: count > 0 ? confidenceSum / count : 0,
  };
  if (pitches.length > 0) {
    const median = pitches[Math.floor(pitches.length / 2)];
    note.measuredMidi = median;
    // Halves round upward here; the core rounds them away from zero. Below zero the clamp
    // makes both 0, so the two lists still agree.
    note.suggestedMidi = Math.min(127, Math.max(0, Math.floor(median + 0.5)));
  } else if (parent.suggestedMidi !== undefined) {
    note.suggestedMidi = parent.suggestedMidi;
  }
  return note;
}

export function effectiveNotes(
  notes: readonly SungNote[],
  frames: readonly PitchFrame[],
  splits: readonly NoteSplit[] = [],
  merges: readonly NoteMerge[] = [],
): EffectiveNotes {
  const list = notes.slice();
  for (const split of splits) {
    const index = list.findIndex((note) => note.id === split.noteId);
    if (index < 0) return { ok: false, message: SPLIT_GONE };
    const note = list[index];
    const problem = splitError(note, split.atSeconds);
    if (problem) return { ok: false, message: problem };
    const [a, b] = splitPartIds(note.id);
    list.splice(
      index,
      1,
      measured(frames, a, note.startSeconds, split.atSeconds, note),
      measured(frames, b, split.atSeconds, note.endSeconds, note),
    );
  }
  for (const merge of merges) {
    const first = list.findIndex((note) => note.id === merge.noteIds[0]);
    const second = list.findIndex((note) => note.id === merge.noteIds[1]);
    if (first < 0 || second < 0) return { ok: false, message: MERGE_GONE };
    if (second !== first + 1) return { ok: false, message: MERGE_NOT_NEIGHBOURS };
    const a = list[first];
    const b = list[second];
    list.splice(first, 2, measured(frames, mergedNoteId(a.id, b.id), a.startSeconds, b.endSeconds, a));
  }
  return { ok: true, notes: list };
}

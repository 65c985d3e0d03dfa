// Splitting and merging notes as the page writes them into the settings, and the labels the
// roll shows for the notes that result. The notes themselves come from domain/noteEdits.
import type { SungNote } from '../domain/audio';
import { mergedNoteId, splitError, splitPartIds } from '../domain/noteEdits';
import type { VocalSettings } from '../domain/session';
import { withLists, withoutIds } from './noteOperations';

export interface MergeCandidate {
  next: SungNote;
  id: string;
  rejoins: string | null;
}

export function numberNotes(notes: readonly { id: string }[]): Map<string, number> {
  return new Map(notes.map((note, index) => [note.id, index + 1]));
}

export function noteLabel(id: string, numbers: ReadonlyMap<string, number>): string {
  const number = numbers.get(id);
  if (number !== undefined) return String(number);
  if (id.includes('+')) return id.split('+').map((piece) => noteLabel(piece, numbers)).join('+');
  const part = /:([ab])$/.exec(id);
  if (part) return noteLabel(id.slice(0, -2), numbers) + part[1];
  return id;
}

export function removeNoteEdits(settings: VocalSettings, ids: readonly string[]): VocalSettings {
  const set = new Set(ids);
  return withLists(settings, {
    noteOverrides: settings.noteOverrides.filter((entry) => !set.has(entry.noteId)),
    noteCorrection: withoutIds(settings.noteCorrection, set),
    noteTiming: withoutIds(settings.noteTiming, set),
    noteLengths: withoutIds(settings.noteLengths, set),
    noteAttacks: withoutIds(settings.noteAttacks, set),
    noteVibrato: withoutIds(settings.noteVibrato, set),
    noteGain: withoutIds(settings.noteGain, set),
  });
}

const gainOf = (settings: VocalSettings, noteId: string) =>
  settings.noteGain?.find((entry) => entry.noteId === noteId)?.gainDb ?? 0;

/** Drops every edit of the old notes; the new ones carry only the volume they shared. */
function replaceNotes(settings: VocalSettings, oldIds: string[], newIds: string[], gainDb: number): VocalSettings {
  const cleared = removeNoteEdits(settings, oldIds);
  if (gainDb === 0) return cleared;
  return { ...cleared, noteGain: [...(cleared.noteGain ?? []), ...newIds.map((noteId) => ({ noteId, gainDb }))] };
}

export function splitNote(
  settings: VocalSettings,
  notes: readonly SungNote[],
  noteId: string,
  atSeconds: number,
): VocalSettings | null {
  const note = notes.find((candidate) => candidate.id === noteId);
  if (!note || splitError(note, atSeconds) || noteId.includes('+')) return null;
  const next = replaceNotes(settings, [noteId], splitPartIds(noteId), gainOf(settings, noteId));
  return { ...next, noteSplits: [...(settings.noteSplits ?? []), { noteId, atSeconds }] };
}

export function mergeCandidate(notes: readonly SungNote[], noteId: string): MergeCandidate | null {
  const index = notes.findIndex((note) => note.id === noteId);
  if (index < 0 || index === notes.length - 1) return null;
  const next = notes[index + 1];
  if (noteId.endsWith(':a')) {
    const parent = noteId.slice(0, -2);
    if (next.id === splitPartIds(parent)[1]) return { next, id: parent, rejoins: parent };
  }
  return { next, id: mergedNoteId(noteId, next.id), rejoins: null };
}

export function mergeWithNext(
  settings: VocalSettings,
  notes: readonly SungNote[],
  noteId: string,
): VocalSettings | null {
  const candidate = mergeCandidate(notes, noteId);
  if (!candidate) return null;
  const gainDb = gainOf(settings, noteId);
  if (gainOf(settings, candidate.next.id) !== gainDb) return null;
  const next = replaceNotes(settings, [noteId, candidate.next.id], [candidate.id], gainDb);
  if (candidate.rejoins !== null) {
    const rejoined = candidate.rejoins;
    return { ...next, noteSplits: (settings.noteSplits ?? []).filter((split) => split.noteId !== rejoined) };
  }
  return { ...next, noteMerges: [...(settings.noteMerges ?? []), { noteIds: [noteId, candidate.next.id] }] };
}

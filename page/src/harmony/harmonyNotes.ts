// The two per-note sets that steer every generated voice at once. A note either keeps the
// note its harmony sang before (hold) or sings a chord tone (chord), never both.
import type { VocalSettings } from '../domain/session';

export type HarmonyNoteList = 'harmonyChordNotes' | 'harmonyHoldNotes';

const OTHER: Record<HarmonyNoteList, HarmonyNoteList> = {
  harmonyChordNotes: 'harmonyHoldNotes',
  harmonyHoldNotes: 'harmonyChordNotes',
};

/** The settings edit group of each list, so repeated toggles of one kind undo as one step. */
export const HARMONY_NOTE_GROUP: Record<HarmonyNoteList, string> = {
  harmonyChordNotes: 'harmony-chord',
  harmonyHoldNotes: 'harmony-hold',
};

function withList<S extends VocalSettings>(settings: S, list: HarmonyNoteList, ids: string[]): S {
  const next = { ...settings };
  if (ids.length > 0) next[list] = ids;
  else delete next[list];
  return next;
}

export function toggleHarmonyNotes<S extends VocalSettings>(settings: S, list: HarmonyNoteList, noteIds: readonly string[], on: boolean): S {
  const given = new Set(noteIds);
  const named = settings[list] ?? [];
  if (!on) return withList(settings, list, named.filter((id) => !given.has(id)));
  const kept = new Set(named);
  const added = [...named, ...[...given].filter((id) => !kept.has(id))];
  const other = (settings[OTHER[list]] ?? []).filter((id) => !given.has(id));
  return withList(withList(settings, list, added), OTHER[list], other);
}

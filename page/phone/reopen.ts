// Carrying a session's edits onto the vocal the engine has just analysed afresh. A fresh
// engine numbers its notes from the start again, so stored ids are matched by position.
import type { PitchAnalysis } from '../src/domain/audio';
import type { VocalSettings } from '../src/domain/session';

export const NOTES_DO_NOT_MATCH =
  'Session notes do not match this audio. The vocal was loaded; saved edits were not applied.';
export const SETTINGS_DAMAGED = 'The saved correction settings are damaged.';

export type CarriedSettings = { ok: true; settings: VocalSettings } | { ok: false; error: string };

/**
 * Every string that equals a stored note id, wherever it stands: the settings name notes under
 * several members (timing, targets, merges, the harmony note sets), and a member added later
 * is carried over as well.
 */
function rewriteIds(value: unknown, ids: ReadonlyMap<string, string>): unknown {
  if (typeof value === 'string') return ids.get(value) ?? value;
  if (Array.isArray(value)) return value.map((element) => rewriteIds(element, ids));
  if (value !== null && typeof value === 'object') {
    const copy: Record<string, unknown> = {};
    for (const [key, member] of Object.entries(value)) copy[key] = rewriteIds(member, ids);
    return copy;
  }
  return value;
}

export function carryEdits(stored: { analysis: PitchAnalysis; settings: unknown }, fresh: PitchAnalysis): CarriedSettings {
  const storedNotes: unknown = stored.analysis.notes;
  if (!Array.isArray(storedNotes) || storedNotes.length !== fresh.notes.length) {
    return { ok: false, error: NOTES_DO_NOT_MATCH };
  }
  const ids = new Map<string, string>();
  storedNotes.forEach((note: { id?: unknown }, index) => {
    if (typeof note?.id === 'string') ids.set(note.id, fresh.notes[index].id);
  });
  const settings = rewriteIds(stored.settings, ids) as Partial<VocalSettings> | null;
  if (
    settings === null ||
    typeof settings !== 'object' ||
    !Array.isArray(settings.noteOverrides) ||
    typeof settings.correctionAmount !== 'number' ||
    !Number.isFinite(settings.correctionAmount)
  ) {
    return { ok: false, error: SETTINGS_DAMAGED };
  }
  return { ok: true, settings: settings as VocalSettings };
}

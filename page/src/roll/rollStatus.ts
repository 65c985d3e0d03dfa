// The sentences the piano roll speaks in its live region, and why a split is not offered.
import type { NoteOverride, SungNote, TuningSettings } from '../domain/audio';
import { splitError, splitPartIds } from '../domain/noteEdits';
import { formatClock, noteName } from '../ui/format';
import type { DragAxis } from './noteOperations';
import { noteLabel } from './noteSplits';

export const AT_LIMIT = 'At the available movement limit.';
export const NOTE_LENGTH_CHANGED = 'Note length changed.';
export const HIGHLIGHT_CANCELLED = 'Highlight cancelled.';
const FULL_TRACK = ' The full track updates when correction is applied.';

/** The per-note lists whose entries a split or merge drops. */
export type NoteDecisionLists = Pick<
  TuningSettings,
  'noteOverrides' | 'noteCorrection' | 'noteTiming' | 'noteLengths' | 'noteAttacks' | 'noteVibrato'
>;

export function hasDecisions(lists: NoteDecisionLists, noteId: string): boolean {
  const named = (list: readonly { noteId: string }[] | undefined) => list?.some((entry) => entry.noteId === noteId) ?? false;
  return (
    named(lists.noteOverrides) ||
    named(lists.noteCorrection) ||
    named(lists.noteTiming) ||
    named(lists.noteLengths) ||
    named(lists.noteAttacks) ||
    named(lists.noteVibrato)
  );
}

/** Why "Split at playhead" cannot split the primary note here, or null when it can. */
export function splitRefusal(primary: SungNote | null, position: number | null): string | null {
  if (!primary) return 'Select a note.';
  if (primary.id.includes('+')) return 'Merged notes are not split; undo the merge to separate them.';
  if (position === null || !Number.isFinite(position)) return 'Move the playhead inside the note.';
  return splitError(primary, position);
}

export function splitStatus(noteId: string, at: number, numbers: ReadonlyMap<string, number>, cleared: boolean): string {
  const [first, second] = splitPartIds(noteId).map((id) => noteLabel(id, numbers));
  return (
    `Split into ${first} and ${second} at ${formatClock(at)}.` +
    (cleared ? ' Decisions on the original note were cleared.' : '') +
    FULL_TRACK
  );
}

export function mergeStatus(mergedId: string, rejoins: boolean, numbers: ReadonlyMap<string, number>, cleared: boolean): string {
  return (
    `${rejoins ? 'Rejoined' : 'Merged'} into ${noteLabel(mergedId, numbers)}.` +
    (cleared ? ' Decisions on both notes were cleared.' : '') +
    FULL_TRACK
  );
}

export const lengthDragStatus = (duration: number) => `Length ${duration.toFixed(3)} s · release to preview`;

export function noteDragStatus(group: number, axis: DragAxis, midi: number, offset: number): string {
  if (group > 1) return `${group} notes · ${axis === 'pitch' ? 'pitch' : 'timing'} · release to edit together`;
  return axis === 'pitch'
    ? `Target ${noteName(midi)} · release to set pitch`
    : `Timing ${Math.round(offset * 1000)} ms · release to set timing`;
}

export function groupEditedStatus(count: number, previewOnDrag: boolean): string {
  return (
    `${count} notes edited together.` +
    (previewOnDrag ? ' Previewing the selected passage.' : FULL_TRACK)
  );
}

export const pitchSetStatus = (midi: number, previewOnDrag: boolean) =>
  `Target ${noteName(midi)}.` + (previewOnDrag ? '' : FULL_TRACK);

export const timingSetStatus = (previewOnDrag: boolean) => (previewOnDrag ? 'Timing changed.' : `Timing changed.${FULL_TRACK}`);

export const marqueeStatus = (count: number) => `${count} notes · release to select and loop`;

export const loopSelectedStatus = (count: number, start: number, end: number) =>
  `${count} notes selected · loop ${formatClock(start)}–${formatClock(end)}`;

export const centredStatus = (midi: number) => `Pitch centred on ${noteName(midi)}.`;

/** The target a note's pitch starts from: its own target, else its corrected pitch when shown, else as sung. */
export function basePitch(
  note: SungNote,
  overrides: readonly NoteOverride[],
  corrected: SungNote | null | undefined,
  showCorrected: boolean,
): number {
  const override = overrides.find((entry) => entry.noteId === note.id);
  if (override?.mode === 'target') return override.midi;
  return showCorrected && corrected ? corrected.measuredMidi : note.measuredMidi;
}

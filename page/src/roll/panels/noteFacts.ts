// What the note lists show of a note: its decision, its entry text and its choices.
import type { NoteOverride, SungNote } from '../../domain/audio';
import { centsOffset, formatCents, formatClock, noteName } from '../../ui/format';
import { pitchChoices } from '../noteOperations';
import { noteLabel } from '../noteSplits';

export type Decision = { kind: 'auto' } | { kind: 'unchanged' } | { kind: 'override'; midi: number };

export const UNCERTAIN_BELOW = 0.6;

/** A note's first override decides it; without one it is automatic. */
export function decisionOf(overrides: readonly NoteOverride[], noteId: string): Decision {
  const entry = overrides.find((override) => override.noteId === noteId);
  if (!entry) return { kind: 'auto' };
  return entry.mode === 'unchanged' ? { kind: 'unchanged' } : { kind: 'override', midi: entry.midi };
}

/** "{label} · {note} · {start}", the note choosers' entry. */
export function noteEntry(note: SungNote, numbers: ReadonlyMap<string, number>): string {
  return `${noteLabel(note.id, numbers)} · ${noteName(note.measuredMidi)} · ${formatClock(note.startSeconds)}`;
}

export const sungText = (note: SungNote) => `${noteName(note.measuredMidi)} ${formatCents(centsOffset(note.measuredMidi))}`;

export const confidenceText = (confidence: number) => `${Math.round(confidence * 100)}%`;

/** The target choices of a note, with its current target when that lies outside them, ascending. */
export function targetChoices(note: SungNote, decision: Decision): number[] {
  const choices = pitchChoices(note.measuredMidi);
  if (decision.kind === 'override' && !choices.includes(decision.midi)) choices.push(decision.midi);
  return choices.sort((a, b) => a - b);
}

/** The editor's preset: the suggestion when it is a choice, else the middle choice. */
export function presetChoice(note: SungNote): number {
  const choices = pitchChoices(note.measuredMidi);
  return note.suggestedMidi != null && choices.includes(note.suggestedMidi) ? note.suggestedMidi : choices[Math.floor(choices.length / 2)];
}

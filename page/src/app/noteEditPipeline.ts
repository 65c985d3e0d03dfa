// How the frame stores the lead's note edits: a finished drag or a selection edit becomes new
// settings, timing that moves is fitted by the core first, and an answer that comes back after
// the user moved on (a newer edit, a drag start, undo, any other change of the settings) is
// dropped without a word. Pure of React: the hook in leadNoteEdits.ts supplies the frame.
import { normalizeError } from '../backend/client';
import type { NoteTiming, SungNote } from '../domain/audio';
import type { VocalSettings } from '../domain/session';
import { type DragCommit, type SelectionEdit, applySelectionEdit } from '../roll/noteOperations';
import { TIMING_LIMITED } from './leadFlows';

/** A dragged length this close to the sung length is no length edit at all. */
export const SAME_LENGTH_SECONDS = 1e-6;
/** How far the core may move a dragged note before the move counts as limited. */
export const DRAG_FIT_SECONDS = 1e-5;
/** How far the core may move a note of a selection edit before the edit is refused. */
export const GROUP_FIT_SECONDS = 1e-4;

export const NO_ROOM_FOR_LENGTH =
  'There is not enough room for that length. Shorten the resize or move the neighbouring note first.';
export const NO_ROOM_FOR_GROUP = 'There is not enough room to move this group together. Move it less, or include the neighbouring notes.';
export const NEIGHBOUR_OVERLAP =
  'The original timing overlaps an edited neighbour. Include that neighbour in the selection to reset them together. No notes were changed.';

/** Numbers every edit; a drag start, undo and redo raise it too, so older edits see they lost. */
export class EditSequence {
  private newest = 0;

  next(): number {
    this.newest += 1;
    return this.newest;
  }

  raise(): void {
    this.newest += 1;
  }

  isNewest(taken: number): boolean {
    return taken === this.newest;
  }
}

export interface NoteEditHost {
  sequence: EditSequence;
  /** The newest lead settings, read again after every await. */
  settings: () => VocalSettings;
  analysisId: () => string | null;
  /** The effective notes of the ready analysis. */
  notes: () => readonly SungNote[];
  /** A long operation holds the frame. */
  busy: () => boolean;
  editable: () => boolean;
  playing: () => boolean;
  auditioning: () => boolean;
  pause: () => void;
  resolveTiming: (request: { analysisId: string; settings: VocalSettings }) => Promise<NoteTiming[]>;
  commit: (settings: VocalSettings, group?: string) => void;
  sessionError: (text: string | null) => void;
  saveStatus: (text: string) => void;
  preview: { request: (ids: readonly string[], settings: VocalSettings) => void; cancel: () => void };
}

const replaced = <T extends { noteId: string }>(list: readonly T[] | undefined, entry: T): T[] => [
  ...(list ?? []).filter((other) => other.noteId !== entry.noteId),
  entry,
];

/** The settings a finished drag asks for, before the core fits its timing. */
export function dragCandidate(base: VocalSettings, commit: DragCommit, notes: readonly SungNote[]): VocalSettings {
  if (commit.kind === 'pitch') return { ...base, noteOverrides: replaced(base.noteOverrides, commit.override) };
  const candidate = { ...base, noteTiming: replaced(base.noteTiming, { noteId: commit.noteId, offsetSeconds: commit.offsetSeconds }) };
  if (commit.kind === 'timing') return candidate;
  const note = notes.find((entry) => entry.id === commit.noteId);
  const others = (base.noteLengths ?? []).filter((entry) => entry.noteId !== commit.noteId);
  const sung = note ? note.endSeconds - note.startSeconds : Number.NaN;
  const unchanged = Math.abs(commit.durationSeconds - sung) <= SAME_LENGTH_SECONDS;
  return { ...candidate, noteLengths: unchanged ? others : [...others, { noteId: commit.noteId, durationSeconds: commit.durationSeconds }] };
}

/** Whether every entry the candidate asked for came back within the tolerance. */
function fitsAsAsked(asked: readonly NoteTiming[], answered: readonly NoteTiming[], tolerance: number): boolean {
  const fitted = new Map(answered.map((entry) => [entry.noteId, entry.offsetSeconds]));
  return asked.every((entry) => {
    const offset = fitted.get(entry.noteId);
    return offset !== undefined && Math.abs(offset - entry.offsetSeconds) <= tolerance;
  });
}

/** A drag's answer: the note moved less than asked is kept; a length that needs a move is not. */
export function fittedDrag(
  kind: 'timing' | 'length',
  candidate: VocalSettings,
  answered: readonly NoteTiming[],
): { settings: VocalSettings; limited: boolean } | { refused: string } {
  const limited = !fitsAsAsked(candidate.noteTiming ?? [], answered, DRAG_FIT_SECONDS);
  if (limited && kind === 'length') return { refused: NO_ROOM_FOR_LENGTH };
  return { settings: { ...candidate, noteTiming: [...answered] }, limited };
}

/** A selection edit's answer: any selected note the core had to move refuses the whole edit. */
export function fittedSelection(
  edit: Extract<SelectionEdit, { kind: 'timing' | 'originalTimingLength' }>,
  next: VocalSettings,
  answered: readonly NoteTiming[],
): { settings: VocalSettings } | { refused: string } {
  if (edit.kind === 'timing') {
    return fitsAsAsked(edit.timing, answered, GROUP_FIT_SECONDS) ? { settings: { ...next, noteTiming: [...answered] } } : { refused: NO_ROOM_FOR_GROUP };
  }
  // The reset notes must stay at zero, and no edited neighbour may have been pushed aside.
  return fitsAsAsked(next.noteTiming ?? [], answered, GROUP_FIT_SECONDS) ? { settings: { ...next, noteTiming: [...answered] } } : { refused: NEIGHBOUR_OVERLAP };
}

type Resolved = { kind: 'answer'; timing: NoteTiming[] } | { kind: 'failed'; message: string } | { kind: 'stale' };

/** Asks the core to fit the candidate, and says whether the answer still applies. */
async function resolve(host: NoteEditHost, taken: number, base: VocalSettings, analysisId: string, candidate: VocalSettings): Promise<Resolved> {
  const current = () => host.settings() === base && host.sequence.isNewest(taken);
  try {
    const timing = await host.resolveTiming({ analysisId, settings: candidate });
    return current() ? { kind: 'answer', timing } : { kind: 'stale' };
  } catch (failure) {
    return current() ? { kind: 'failed', message: normalizeError(failure, 'resolve_note_timing').message } : { kind: 'stale' };
  }
}

/** One finished drag of one note. */
export async function commitDrag(host: NoteEditHost, commit: DragCommit): Promise<void> {
  const analysisId = host.analysisId();
  if (host.busy() || analysisId === null) return;
  const taken = host.sequence.next();
  const base = host.settings();
  let candidate = dragCandidate(base, commit, host.notes());
  if (commit.kind !== 'pitch') {
    const answer = await resolve(host, taken, base, analysisId, candidate);
    if (answer.kind === 'stale') return;
    if (answer.kind === 'failed') return host.sessionError(answer.message);
    const fitted = fittedDrag(commit.kind, candidate, answer.timing);
    if ('refused' in fitted) return host.sessionError(fitted.refused);
    if (fitted.limited) host.saveStatus(TIMING_LIMITED);
    candidate = fitted.settings;
  }
  if (host.settings() !== base || !host.sequence.isNewest(taken)) return;
  host.commit(candidate);
  host.preview.request([commit.kind === 'pitch' ? commit.override.noteId : commit.noteId], candidate);
}

const editedIds = (edit: SelectionEdit): string[] => {
  switch (edit.kind) {
    case 'pitch':
      return edit.overrides.map((entry) => entry.noteId);
    case 'timing':
      return edit.timing.map((entry) => entry.noteId);
    case 'volumeBatch':
      return edit.gains.map((entry) => entry.noteId);
    default:
      return edit.ids;
  }
};

/** One edit of one or more notes from the panels, the notes list, the volume lane or a group drag. */
export async function commitSelectionEdit(host: NoteEditHost, edit: SelectionEdit): Promise<void> {
  const analysisId = host.analysisId();
  if (host.busy() || analysisId === null || !host.editable()) return;
  const taken = host.sequence.next();
  const base = host.settings();
  // A level change may ride along with the song; anything else is heard on its own.
  const keepPlaying = (edit.kind === 'volume' || edit.kind === 'volumeBatch') && host.playing() && !host.auditioning();
  host.preview.cancel();
  if (!keepPlaying) host.pause();
  let next = applySelectionEdit(base, edit);
  if (next === base) return;
  if (edit.kind === 'timing' || edit.kind === 'originalTimingLength') {
    const answer = await resolve(host, taken, base, analysisId, next);
    if (answer.kind === 'stale') return;
    if (answer.kind === 'failed') return host.sessionError(answer.message);
    const fitted = fittedSelection(edit, next, answer.timing);
    if ('refused' in fitted) return host.sessionError(fitted.refused);
    next = fitted.settings;
  }
  if (host.settings() !== base || !host.sequence.isNewest(taken)) return;
  host.sessionError(null);
  host.commit(next, edit.kind === 'volume' ? edit.group : undefined);
  if (!keepPlaying) host.preview.request(editedIds(edit), next);
}

// How the singer editor turns a note edit into new settings: which edits need their timing
// fitted by the core, which undo group they carry, and when a fitted answer refuses the edit.
import { normalizeError } from '../backend/client';
import type { NoteTiming } from '../domain/audio';
import type { VocalSettings } from '../domain/session';
import { type DragCommit, type SelectionEdit, applySelectionEdit } from '../roll/noteOperations';

export interface SingerCommit {
  settings: VocalSettings;
  resolve: boolean;
  group?: string;
}

export const NO_ROOM = 'There is not enough room between neighbouring notes for that move.';
/** How far the core may move an edited offset before the edit counts as refused. */
const RESOLVED_TOLERANCE_SECONDS = 1e-4;

const replaced = <T extends { noteId: string }>(list: readonly T[] | undefined, entry: T): T[] => [
  ...(list ?? []).filter((other) => other.noteId !== entry.noteId),
  entry,
];

export function selectionCommit(settings: VocalSettings, edit: SelectionEdit): SingerCommit {
  return {
    settings: applySelectionEdit(settings, edit),
    resolve: edit.kind === 'timing' || edit.kind === 'originalTimingLength',
    ...(edit.kind === 'volume' && edit.group ? { group: edit.group } : {}),
  };
}

export function dragCommit(settings: VocalSettings, commit: DragCommit): SingerCommit {
  switch (commit.kind) {
    case 'pitch':
      return { settings: applySelectionEdit(settings, { kind: 'pitch', overrides: [commit.override] }), resolve: false };
    case 'timing':
      return {
        settings: { ...settings, noteTiming: replaced(settings.noteTiming, { noteId: commit.noteId, offsetSeconds: commit.offsetSeconds }) },
        resolve: true,
      };
    case 'length':
      return {
        settings: {
          ...settings,
          noteTiming: replaced(settings.noteTiming, { noteId: commit.noteId, offsetSeconds: commit.offsetSeconds }),
          noteLengths: replaced(settings.noteLengths, { noteId: commit.noteId, durationSeconds: commit.durationSeconds }),
        },
        resolve: true,
      };
  }
}

/** The settings with the core's fitted timing, or null when any timed note was moved by it. */
export function withResolvedTiming(settings: VocalSettings, resolved: readonly NoteTiming[]): VocalSettings | null {
  const fitted = new Map(resolved.map((entry) => [entry.noteId, entry.offsetSeconds]));
  for (const entry of settings.noteTiming ?? []) {
    const offset = fitted.get(entry.noteId);
    if (offset === undefined || Math.abs(offset - entry.offsetSeconds) > RESOLVED_TOLERANCE_SECONDS) return null;
  }
  return { ...settings, noteTiming: [...resolved] };
}

export type StoredEdit =
  | { kind: 'stored'; settings: VocalSettings; group?: string }
  | { kind: 'refused'; message: string }
  /** The singer's settings changed while the core was fitting: the answer no longer applies. */
  | { kind: 'dropped' };

export interface SingerEditContext {
  analysisId: string;
  current: () => VocalSettings;
  resolve: (request: { analysisId: string; settings: VocalSettings }) => Promise<NoteTiming[]>;
}

/** What storing an edit comes to, once the core has fitted the timing it changes. */
export async function storeSingerEdit(commit: SingerCommit, context: SingerEditContext): Promise<StoredEdit> {
  if (!commit.resolve) return { kind: 'stored', settings: commit.settings, group: commit.group };
  const asked = context.current();
  try {
    const resolved = await context.resolve({ analysisId: context.analysisId, settings: commit.settings });
    if (context.current() !== asked) return { kind: 'dropped' };
    const fitted = withResolvedTiming(commit.settings, resolved);
    return fitted ? { kind: 'stored', settings: fitted, group: commit.group } : { kind: 'refused', message: NO_ROOM };
  } catch (failure) {
    if (context.current() !== asked) return { kind: 'dropped' };
    return { kind: 'refused', message: normalizeError(failure, 'resolve_note_timing').message };
  }
}

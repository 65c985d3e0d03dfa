// The frame's answers to the piano roll's edits of the lead that need no audition: targets,
// timing within the room the roll allows, splits and merges, markers, the loop, undo and redo.
import { useMemo, useRef, type Dispatch } from 'react';
import type { NoteOverride, SungNote } from '../domain/audio';
import type { SessionAction, SessionState, SongMarker, VocalSettings } from '../domain/session';
import { sessionView } from '../domain/sessionView';
import { applySelectionEdit, type TimeRange } from '../roll/noteOperations';
import { mergeCandidate, mergeWithNext, splitNote } from '../roll/noteSplits';
import { CANCEL_GESTURE_EVENT } from '../roll/useMarkerDrag';

export const UNEQUAL_GAINS = 'These notes have different volume adjustments. Set them to the same dB value before merging.';

const gainOf = (settings: VocalSettings, noteId: string) =>
  settings.noteGain?.find((entry) => entry.noteId === noteId)?.gainDb ?? 0;

/** A merge with the next note, or why it was refused when the user should be told. */
export function mergeLead(
  settings: VocalSettings,
  notes: readonly SungNote[],
  noteId: string,
): { settings: VocalSettings } | { refused: string | null } {
  const merged = mergeWithNext(settings, notes, noteId);
  if (merged) return { settings: merged };
  const candidate = mergeCandidate(notes, noteId);
  return { refused: candidate && gainOf(settings, noteId) !== gainOf(settings, candidate.next.id) ? UNEQUAL_GAINS : null };
}

const shownNotes = (lead: SessionState): readonly SungNote[] => {
  const analysis = sessionView(lead).analysis;
  return analysis.kind === 'ready' ? analysis.analysis.notes : [];
};

export function useLeadNoteEdits(lead: SessionState, dispatch: Dispatch<SessionAction>, notice: (text: string | null) => void) {
  const latest = useRef(lead);
  latest.current = lead;
  return useMemo(() => {
    const settings = () => latest.current.settings;
    const edit = (next: VocalSettings) => {
      notice(null);
      dispatch({ type: 'edit', settings: next });
    };
    const history = (type: 'undo' | 'redo') => () => {
      // A gesture in flight must not commit over the step being undone.
      window.dispatchEvent(new Event(CANCEL_GESTURE_EVENT));
      dispatch({ type });
    };
    return {
      onOverride: (override: NoteOverride) => dispatch({ type: 'edit/note', override }),
      onClearOverride: (noteId: string) => dispatch({ type: 'edit/note-clear', noteId }),
      onTiming: (noteId: string, offsetSeconds: number) =>
        edit(applySelectionEdit(settings(), { kind: 'timing', timing: [{ noteId, offsetSeconds }] })),
      onLoopRange: (loop: TimeRange | null) => dispatch({ type: 'review/loop', loop }),
      onMarkers: (markers: SongMarker[]) => edit({ ...settings(), markers }),
      onSplit: (noteId: string, atSeconds: number) => {
        const next = splitNote(settings(), shownNotes(latest.current), noteId, atSeconds);
        if (next) edit(next);
        return next !== null;
      },
      onMerge: (noteId: string) => {
        const result = mergeLead(settings(), shownNotes(latest.current), noteId);
        if ('refused' in result) {
          if (result.refused) notice(result.refused);
          return false;
        }
        edit(result.settings);
        return true;
      },
      onUndo: history('undo'),
      onRedo: history('redo'),
    };
  }, [dispatch, notice]);
}

// The frame's answers to the piano roll's edits of the lead: finished drags and selection edits
// go through the note-edit pipeline (timing fitted by the core, stale answers dropped, the
// touched notes auditioned), and splits, merges, markers and the loop reach the lead's
// session directly (the roll's undo and redo take the frame's undo routing, as the menu's do).
// Also holds what the roll shows beside the notes: their measured levels, a volume drag's live
// gains and the "Preview on drag" switch.
import { useMemo, useRef, useState, type Dispatch, type RefObject } from 'react';
import { desktopApi } from '../backend/client';
import type { NoteGain, NoteOverride, SungNote } from '../domain/audio';
import type { SessionAction, SessionState, SongMarker, VocalSettings } from '../domain/session';
import { sessionView } from '../domain/sessionView';
import type { DragCommit, SelectionEdit, TimeRange } from '../roll/noteOperations';
import { mergeCandidate, mergeWithNext, splitNote } from '../roll/noteSplits';
import { useNoteLevels } from '../roll/useNoteLevels';
import { useNotePreview, type NotePreviewPlayback } from '../transport/useNotePreview';
import type { FrameAction } from './frameState';
import { EditSequence, commitDrag, commitSelectionEdit, type NoteEditHost } from './noteEditPipeline';
import type { PlaybackEngine } from './usePlaybackEngine';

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

/** The settings with one note's timing entry set, or removed at an offset of 0. */
export function withNoteTiming(settings: VocalSettings, noteId: string, offsetSeconds: number): VocalSettings {
  const others = (settings.noteTiming ?? []).filter((entry) => entry.noteId !== noteId);
  return { ...settings, noteTiming: offsetSeconds === 0 ? others : [...others, { noteId, offsetSeconds }] };
}

const shownNotes = (lead: SessionState): readonly SungNote[] => {
  const analysis = sessionView(lead).analysis;
  return analysis.kind === 'ready' ? analysis.analysis.notes : [];
};

const analysisOf = (lead: SessionState) => (lead.analysis.kind === 'ready' ? (lead.analysis.folded ?? lead.analysis.analysis) : null);

export interface LeadNoteEditInputs {
  lead: SessionState;
  dispatch: Dispatch<SessionAction>;
  frame: Dispatch<FrameAction>;
  /** The frame's one-long-operation flag. */
  operation: RefObject<boolean>;
  /** The player, filled in by the frame once it holds one. */
  player: RefObject<PlaybackEngine | null>;
  /** Nothing else holds the frame: no working or blocking step, no dialog, no pending prompt. */
  previewAllowed: boolean;
}

export function useLeadNoteEdits({ lead, dispatch, frame, operation, player, previewAllowed }: LeadNoteEditInputs) {
  const latest = useRef(lead);
  latest.current = lead;
  const [previewOnDrag, setPreviewOnDrag] = useState(true);
  const previewOnDragNow = useRef(previewOnDrag);
  const [volumePreview, setVolumePreview] = useState<NoteGain[] | null>(null);
  const analysis = analysisOf(lead);
  const analysisId = lead.analysis.kind === 'ready' ? lead.analysis.analysis.analysisId : null;
  const levels = useNoteLevels(analysisId, analysis, lead.settings);

  // The player arrives after this hook runs, so the preview reaches it through the frame's holder.
  const [auditions] = useState<NotePreviewPlayback>(() => ({
    beginNotePreview: () => player.current?.beginNotePreview() ?? (() => false),
    auditionNote: (wav, start, mayPlay) => player.current?.auditionNote(wav, start, mayPlay) ?? Promise.resolve(false),
    stopNotePreview: () => player.current?.stopNotePreview(),
  }));
  const editing = sessionView(lead).editing.enabled;
  const preview = useNotePreview(analysisId, lead.settings, previewOnDrag && editing && previewAllowed, auditions);
  const previewNow = useRef(preview);
  previewNow.current = preview;

  const callbacks = useMemo(() => {
    const sequence = new EditSequence();
    const settings = () => latest.current.settings;
    const pause = () => player.current?.pause();
    const sessionError = (text: string | null) => frame({ type: 'session-error', text });
    const edit = (next: VocalSettings) => dispatch({ type: 'edit', settings: next });
    const host: NoteEditHost = {
      sequence,
      settings,
      analysisId: () => (latest.current.analysis.kind === 'ready' ? latest.current.analysis.analysis.analysisId : null),
      notes: () => shownNotes(latest.current),
      busy: () => operation.current,
      editable: () => sessionView(latest.current).editing.enabled,
      playing: () => player.current?.playing ?? false,
      auditioning: () => player.current?.auditioningNote ?? false,
      pause,
      resolveTiming: desktopApi.resolveNoteTiming,
      commit: (next, group) => dispatch({ type: 'edit', settings: next, group }),
      sessionError,
      saveStatus: (text) => frame({ type: 'save-status', text }),
      preview: {
        request: (ids, next) => previewNow.current.request(ids, next),
        cancel: () => previewNow.current.cancel(),
      },
    };
    // An answer or preview still in flight belongs to the step being left.
    const dropPendingEdits = () => {
      sequence.raise();
      previewNow.current.cancel();
    };
    return {
      dropPendingEdits,
      onDragCommit: (commit: DragCommit) => void commitDrag(host, commit),
      onSelectionEdit: (change: SelectionEdit) => void commitSelectionEdit(host, change),
      onDragStart: () => {
        sequence.raise();
        previewNow.current.cancel();
        if (previewOnDragNow.current) pause();
      },
      onPreviewOnDrag: (on: boolean) => {
        previewOnDragNow.current = on;
        setPreviewOnDrag(on);
        if (on) return;
        previewNow.current.cancel();
        pause();
      },
      onVolumePreview: setVolumePreview,
      onOverride: (override: NoteOverride) => dispatch({ type: 'edit/note', override }),
      onClearOverride: (noteId: string) => dispatch({ type: 'edit/note-clear', noteId }),
      // Only marks timing drags as allowed: the roll commits them through onDragCommit.
      onTiming: (noteId: string, offsetSeconds: number) => edit(withNoteTiming(settings(), noteId, offsetSeconds)),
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
          if (result.refused) sessionError(result.refused);
          return false;
        }
        edit(result.settings);
        return true;
      },
    };
  }, [dispatch, frame, operation, player]);

  const { dropPendingEdits, ...rollCallbacks } = callbacks;
  return {
    dropPendingEdits,
    roll: {
      ...rollCallbacks,
      previewOnDrag,
      noteLevels: levels.levels,
      noteLevelsError: levels.error,
    },
    volumePreview,
    previewStatus: preview.status,
    previewError: preview.status === 'error' ? preview.error : null,
  };
}

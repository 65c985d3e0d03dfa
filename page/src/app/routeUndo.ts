// Undo and redo reach the vocal being edited: the text field being typed in, else the
// singer chosen in the piano roll, else the lead.
import { useCallback, useRef, type RefObject } from 'react';
import type { SessionAction } from '../domain/session';
import { CANCEL_GESTURE_EVENT } from '../roll/useMarkerDrag';
import type { FrameAction } from './frameState';
import type { WorkspaceView } from './FrameToolbar';
import { dialogOpen, inTextField } from './frameCommands';

export type UndoKind = 'undo' | 'redo';
export type UndoTarget = 'text' | 'singer' | 'lead' | 'none';

export interface UndoPlace {
  inTextField: boolean;
  singerEdited: boolean;
  workspace: WorkspaceView;
  operation: boolean;
  dialogOpen: boolean;
  /** The lead has a step to undo (or redo, for a redo). */
  leadCan: boolean;
}

export function undoTarget(place: UndoPlace): UndoTarget {
  if (place.inTextField) return 'text';
  const free = !place.operation && !place.dialogOpen;
  if (place.singerEdited && place.workspace === 'piano' && free) return 'singer';
  return free && place.leadCan ? 'lead' : 'none';
}

export interface UndoDeps {
  operation: RefObject<boolean>;
  workspace: WorkspaceView;
  /** The singer chosen in the piano roll's "Vocal to edit", or null for the lead. */
  editedSinger: string | null;
  dispatchSinger: (singerId: string, action: SessionAction) => void;
  canUndo: boolean;
  canRedo: boolean;
  dispatch: (action: SessionAction) => void;
  frame: (action: FrameAction) => void;
  /** Drops what a note edit still has in flight (a timing answer, a preview, a volume drag). */
  dropPendingEdits?: () => void;
}

export function useRouteUndo(deps: UndoDeps) {
  const latest = useRef(deps);
  latest.current = deps;
  return useCallback((kind: UndoKind) => {
    const now = latest.current;
    const target = undoTarget({
      inTextField: inTextField(document.activeElement),
      singerEdited: now.editedSinger !== null,
      workspace: now.workspace,
      operation: now.operation.current,
      dialogOpen: dialogOpen(),
      leadCan: kind === 'undo' ? now.canUndo : now.canRedo,
    });
    switch (target) {
      case 'text':
        document.execCommand(kind);
        return;
      case 'singer':
        now.dispatchSinger(now.editedSinger!, { type: kind });
        return;
      case 'lead':
        // A gesture in flight must not commit over the step being undone.
        window.dispatchEvent(new Event(CANCEL_GESTURE_EVENT));
        now.dropPendingEdits?.();
        now.frame({ type: 'session-error', text: null });
        now.dispatch({ type: kind });
        return;
      case 'none':
        return;
    }
  }, []);
}

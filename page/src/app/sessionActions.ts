// The actions that end or replace the work on screen go through one gate: while a long
// operation runs they are refused with a wait text, so the core is never left rendering
// for a frame that is gone, nor ended under a job; with unsaved changes the save prompt
// asks first. Closing is always the page's decision: the shell turns every close and quit
// into "session-close-requested" and waits for close_app.
import { useCallback, useRef, type RefObject } from 'react';
import { desktopApi } from '../backend/client';
import type { SessionView } from '../domain/sessionView';
import type { NotePreviewStatus } from '../transport/useNotePreview';
import type { FrameAction } from './frameState';
import type { UpdateState } from './updateController';
import { useShellEvent } from './useShellEvent';

export type GatedAction = 'new' | 'open' | 'close' | 'update';

export type GateResult = 'wait' | 'confirm' | 'proceed';

export const WAIT_TEXT = 'Please wait for the current operation to finish.';
export const UPDATE_WAIT_TEXT = 'Please wait for the current operation to finish before installing the update.';

export function gateSessionAction(busy: boolean, unsaved: boolean): GateResult {
  if (busy) return 'wait';
  return unsaved ? 'confirm' : 'proceed';
}

/** What the gate reads of the frame at the moment of a request. */
export interface GateFlags {
  operation: boolean;
  installing: boolean;
  updateKind: UpdateState['kind'];
  working: boolean;
  blocking: boolean;
  jobsBusy: boolean;
}

/**
 * An install refuses more than the rest: it ends the program, so it also waits for a
 * native dialog, a correction being prepared and every background job.
 */
export function actionBusy(action: GatedAction, flags: GateFlags): boolean {
  if (flags.operation || flags.installing || flags.updateKind === 'installing') return true;
  return action === 'update' && (flags.working || flags.blocking || flags.jobsBusy);
}

/** What may still be working in the background while no long operation holds the frame. */
export interface BackgroundJobs {
  lead: SessionView;
  /** A singer's import, analysis, apply or removal runs. */
  singerBusy: boolean;
  notePreview: NotePreviewStatus;
  /** A harmony voice renders, converts or waits for what it renders from. */
  harmoniesHold: boolean;
}

/**
 * Work an install would cut off: the lead's render, analysis, import or export, a singer's
 * operation, a note preview being prepared, or a harmony voice.
 */
export function jobsBusy({ lead, singerBusy, notePreview, harmoniesHold }: BackgroundJobs): boolean {
  return (
    lead.render.kind === 'rendering' ||
    lead.analysis.kind === 'busy' ||
    lead.recording.kind === 'importing' ||
    lead.exportState.kind === 'busy' ||
    singerBusy ||
    notePreview === 'preparing' ||
    harmoniesHold
  );
}

export interface SessionActionDeps {
  /** The frame's one-long-operation flag. */
  operation: RefObject<boolean>;
  frame: (action: FrameAction) => void;
  working: boolean;
  blocking: boolean;
  jobsBusy: boolean;
  unsaved: boolean;
  updateKind: UpdateState['kind'];
  pause: () => void;
  startNewProject: () => void;
  /** Without a path the native dialog asks for the file. */
  openSession: (path?: string) => void;
  /** A plain save; true once the session is written. */
  saveCurrentSession: () => Promise<boolean>;
  install: () => Promise<void>;
  /** The action the save prompt asks about, or null while no prompt is open. */
  pending: GatedAction | null;
  setPending: (action: GatedAction | null) => void;
}

export function useSessionActions(deps: SessionActionDeps) {
  const latest = useRef(deps);
  latest.current = deps;
  // Held outside rendering, so two requests in quick succession see each other.
  const installing = useRef(false);
  // The typed path of the open being asked about or run; none asks the native dialog.
  const openPath = useRef<string | undefined>(undefined);

  const runSessionAction = useCallback((action: GatedAction) => {
    const now = latest.current;
    if (action === 'update' && (now.operation.current || now.jobsBusy)) {
      // The prompt that asked stays open and shows why.
      now.frame({ type: 'session-error', text: UPDATE_WAIT_TEXT });
      return;
    }
    now.setPending(null);
    switch (action) {
      case 'new':
        now.startNewProject();
        return;
      case 'open':
        now.openSession(openPath.current);
        return;
      case 'close':
        // A close that fails leaves the window open; there is nothing more to tell.
        desktopApi.closeApp().catch(() => undefined);
        return;
      case 'update':
        installing.current = true;
        now.frame({ type: 'working', on: true });
        void now.install().finally(() => {
          installing.current = false;
          latest.current.frame({ type: 'working', on: false });
        });
    }
  }, []);

  const requestSessionAction = useCallback(
    (action: GatedAction, path?: string) => {
      const now = latest.current;
      openPath.current = action === 'open' ? path : undefined;
      const flags = {
        operation: now.operation.current,
        installing: installing.current,
        updateKind: now.updateKind,
        working: now.working,
        blocking: now.blocking,
        jobsBusy: now.jobsBusy,
      };
      const gate = gateSessionAction(actionBusy(action, flags), now.unsaved);
      if (gate === 'wait') {
        now.frame({ type: 'session-error', text: WAIT_TEXT });
        return;
      }
      now.pause();
      if (gate === 'confirm') now.setPending(action);
      else runSessionAction(action);
    },
    [runSessionAction],
  );

  const saveThenRun = useCallback(async () => {
    const { pending } = latest.current;
    if (pending === null) return;
    if (await latest.current.saveCurrentSession()) runSessionAction(pending);
  }, [runSessionAction]);

  // This shell delivers the window's close request as "session-close-requested" too, so
  // one listener serves both.
  useShellEvent<null>('session-close-requested', () => requestSessionAction('close'));

  return {
    requestSessionAction,
    runSessionAction,
    saveThenRun,
    continueWithoutSaving: () => {
      const { pending } = latest.current;
      if (pending !== null) runSessionAction(pending);
    },
    cancelPending: () => latest.current.setPending(null),
  };
}

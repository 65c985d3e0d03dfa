// The actions that end or replace the work on screen go through one gate: while a long
// operation runs they are refused with a wait text, so the core is never left rendering
// for a frame that is gone, nor ended under a job. Closing is always the page's decision:
// the shell turns every close and quit into "session-close-requested" and waits for
// close_app.
import { useCallback, useEffect, useRef, type RefObject } from 'react';
import { desktopApi, hasDesktopShell, listenEvent } from '../backend/client';
import type { FrameAction } from './frameState';

/** The actions built so far; opening sessions and installing updates join them later. */
export type GatedAction = 'new' | 'close';

export type GateResult = 'wait' | 'proceed';

export const WAIT_TEXT = 'Please wait for the current operation to finish.';

export function gateSessionAction(busy: boolean): GateResult {
  return busy ? 'wait' : 'proceed';
}

export interface SessionActionDeps {
  /** The frame's one-long-operation flag. */
  operation: RefObject<boolean>;
  frame: (action: FrameAction) => void;
  onNewProject: () => void;
}

export function useSessionActions({ operation, frame, onNewProject }: SessionActionDeps) {
  const latest = useRef({ frame, onNewProject });
  latest.current = { frame, onNewProject };

  const runSessionAction = useCallback((action: GatedAction) => {
    if (action === 'new') {
      latest.current.onNewProject();
      return;
    }
    // A close that fails leaves the window open; there is nothing more to tell.
    desktopApi.closeApp().catch(() => undefined);
  }, []);

  const requestSessionAction = useCallback(
    (action: GatedAction) => {
      if (gateSessionAction(operation.current) === 'wait') {
        latest.current.frame({ type: 'session-error', text: WAIT_TEXT });
        return;
      }
      runSessionAction(action);
    },
    [operation, runSessionAction],
  );

  useCloseListener(requestSessionAction);
  return { requestSessionAction, runSessionAction };
}

/**
 * Answers the shell's close requests while the frame lives. Registering completes later;
 * a frame that went away first removes its listener as soon as it arrives, so a rebuilt
 * frame never leaves a second one behind.
 */
function useCloseListener(request: (action: GatedAction) => void) {
  const latest = useRef(request);
  latest.current = request;
  useEffect(() => {
    if (!hasDesktopShell()) return;
    let stop: (() => void) | null = null;
    let gone = false;
    listenEvent<null>('session-close-requested', () => latest.current('close')).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      () => undefined,
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
}

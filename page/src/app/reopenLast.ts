// The last session comes back once per frame, the first time the core answers, unless the
// user is already at work or this frame is a new project.
import { useEffect, useRef } from 'react';
import type { LastSessionStore } from './lastSession';

export interface ReopenInputs {
  connected: boolean;
  /** False in every frame after a new project. */
  reopenAtStart: boolean;
  /** A recording is loaded, an operation or a native dialog runs, or a dialog of the frame is open. */
  busy: boolean;
  store: LastSessionStore;
  open: (path: string, reopening: boolean) => void;
}

export function useReopenLast({ connected, reopenAtStart, busy, store, open }: ReopenInputs) {
  const tried = useRef(false);
  useEffect(() => {
    if (!connected || tried.current) return;
    tried.current = true;
    if (!reopenAtStart || busy) return;
    const path = store.read();
    if (path !== null) open(path, true);
  }, [connected, reopenAtStart, busy, store, open]);
}

// Listening to one of the core's events for as long as a component lives. Registering
// completes later; a component that went away first removes its listener as soon as it
// arrives, so a rebuilt frame never leaves a second one behind.
import { useEffect, useRef } from 'react';
import { hasDesktopShell, listenEvent } from '../backend/client';

export function useShellEvent<T>(event: string, handler: (payload: T) => void) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!hasDesktopShell()) return;
    let stop: (() => void) | null = null;
    let gone = false;
    listenEvent<T>(event, (payload) => latest.current(payload)).then(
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
  }, [event]);
}

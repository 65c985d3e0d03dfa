// Saving a session that has a file every three minutes while it has changes, never in the
// middle of a gesture, an operation or a dialog.
import { useEffect, useRef } from 'react';

export const AUTOSAVE_INTERVAL_MS = 180_000;
export const AUTOSAVE_CHECK_MS = 1_000;

export class AutosaveClock {
  due: number;

  constructor(now: number) {
    this.due = now + AUTOSAVE_INTERVAL_MS;
  }

  saved(now: number): void {
    this.due = now + AUTOSAVE_INTERVAL_MS;
  }

  /** Whether to save now; a yes makes the next save due a full interval later, whatever its outcome. */
  take(now: number, dirty: boolean, ready: boolean): boolean {
    if (!dirty || !ready || now < this.due) return false;
    this.due = now + AUTOSAVE_INTERVAL_MS;
    return true;
  }
}

/** A press anywhere in the window holds the autosave until it ends or the window loses focus. */
function usePointerHeld() {
  const held = useRef(false);
  useEffect(() => {
    const press = () => void (held.current = true);
    const release = () => void (held.current = false);
    const ends = ['pointerup', 'pointercancel', 'blur'] as const;
    window.addEventListener('pointerdown', press, true);
    for (const end of ends) window.addEventListener(end, release, true);
    return () => {
      window.removeEventListener('pointerdown', press, true);
      for (const end of ends) window.removeEventListener(end, release, true);
    };
  }, []);
  return held;
}

/**
 * @param scope "<lead asset id>:<session path>", or null when either is missing
 * @param dirty the autosave fingerprint differs from the last save or open
 * @param ready nothing runs or is open that a save would disturb
 * @param revision counts saves and opens
 */
export function useAutosave(
  scope: string | null,
  dirty: boolean,
  ready: boolean,
  revision: number,
  save: () => Promise<boolean>,
  now: () => number = Date.now,
) {
  const clock = useRef<AutosaveClock | null>(null);
  clock.current ??= new AutosaveClock(now());
  const held = usePointerHeld();
  const latest = useRef({ scope, dirty, ready, save, now });
  latest.current = { scope, dirty, ready, save, now };

  useEffect(() => {
    clock.current!.saved(latest.current.now());
  }, [scope, revision]);

  useEffect(() => {
    let inFlight = false;
    const timer = window.setInterval(() => {
      const { scope, dirty, ready, save, now } = latest.current;
      if (inFlight || scope === null) return;
      if (!clock.current!.take(now(), dirty, ready && !held.current)) return;
      inFlight = true;
      void save()
        .catch(() => false)
        .finally(() => {
          inFlight = false;
        });
    }, AUTOSAVE_CHECK_MS);
    return () => window.clearInterval(timer);
  }, [held]);
}

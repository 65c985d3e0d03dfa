// The automatic apply: one attempt per settings key, 650 ms after the last change of the
// key, the permission or the apply function, and never while a pointer is held down, so a
// drag does not render half-way. A failed or cancelled attempt is not repeated for its key.
import { useEffect, useRef, useState } from 'react';

export const AUTO_APPLY_DELAY_MS = 650;

export type Schedule = (callback: () => void) => () => void;

const timerSchedule: Schedule = (callback) => {
  const timer = setTimeout(callback, AUTO_APPLY_DELAY_MS);
  return () => clearTimeout(timer);
};

export class AutoApplyScheduler {
  key: string | null = null;
  attempted = false;
  cancelTimer: (() => void) | null = null;

  constructor(readonly schedule: Schedule = timerSchedule) {}

  update(key: string, enabled: boolean, run: () => void): void {
    this.cancel();
    if (key !== this.key) {
      this.key = key;
      this.attempted = false;
    }
    if (!enabled || this.attempted) return;
    this.cancelTimer = this.schedule(() => {
      this.cancelTimer = null;
      this.attempted = true;
      run();
    });
  }

  attemptedKey(key: string): void {
    this.cancel();
    this.key = key;
    this.attempted = true;
  }

  cancel(): void {
    const cancel = this.cancelTimer;
    this.cancelTimer = null;
    cancel?.();
  }
}

/**
 * The automatic apply of a host, held while a pointer is down anywhere in the window. The hold
 * is kept out of React's state: a press or release would otherwise render the whole host,
 * which for the frame is every panel, at the start and end of every click and drag.
 */
export function useAutoApply(key: string, enabled: boolean, run: () => void): AutoApplyScheduler {
  const [scheduler] = useState(() => new AutoApplyScheduler());
  const held = useRef(false);
  const latest = useRef({ key, enabled, run });
  latest.current = { key, enabled, run };
  useEffect(() => {
    const arm = () => {
      const { key, enabled, run } = latest.current;
      scheduler.update(key, enabled && !held.current, run);
    };
    const press = () => {
      held.current = true;
      arm();
    };
    const release = () => {
      if (!held.current) return;
      held.current = false;
      arm();
    };
    window.addEventListener('pointerdown', press, true);
    window.addEventListener('pointerup', release, true);
    window.addEventListener('pointercancel', release, true);
    window.addEventListener('blur', release);
    return () => {
      window.removeEventListener('pointerdown', press, true);
      window.removeEventListener('pointerup', release, true);
      window.removeEventListener('pointercancel', release, true);
      window.removeEventListener('blur', release);
    };
  }, [scheduler]);
  useEffect(() => {
    scheduler.update(key, enabled && !held.current, run);
    return () => scheduler.cancel();
  }, [scheduler, key, enabled, run]);
  return scheduler;
}

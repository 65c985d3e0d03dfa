// The automatic apply: one attempt per settings key, 650 ms after the last change of the
// key, the permission or the apply function, and never while a pointer is held down, so a
// drag does not render half-way. A failed or cancelled attempt is not repeated for its key.
import { useEffect, useState } from 'react';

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

function usePointerHeld(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const press = () => setHeld(true);
    const release = () => setHeld(false);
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
  }, []);
  return held;
}

export function useAutoApply(key: string, enabled: boolean, run: () => void): AutoApplyScheduler {
  const [scheduler] = useState(() => new AutoApplyScheduler());
  const held = usePointerHeld();
  useEffect(() => {
    scheduler.update(key, enabled && !held, run);
    return () => scheduler.cancel();
  }, [scheduler, key, enabled, held, run]);
  return scheduler;
}

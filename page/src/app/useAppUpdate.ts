// The update state for the life of the page's root: an automatic check at start, every six
// hours and whenever the machine comes back online; none at all in the browser preview.
import { useCallback, useEffect, useState } from 'react';
import { hasDesktopShell, updateService } from '../backend/client';
import { IDLE_UPDATE, UpdateController, type UpdateService, type UpdateState } from './updateController';

export const CHECK_INTERVAL_MS = 21_600_000;

export interface AppUpdate {
  state: UpdateState;
  checkForUpdate: (manual?: boolean) => void;
  install: () => Promise<void>;
}

export function useAppUpdate(service: UpdateService = updateService): AppUpdate {
  const [state, setState] = useState<UpdateState>(IDLE_UPDATE);
  const [controller] = useState(() => new UpdateController(service, setState));

  const checkForUpdate = useCallback(
    (manual = false) => {
      if (hasDesktopShell()) void controller.check(manual);
    },
    [controller],
  );
  const install = useCallback(() => controller.install(), [controller]);

  useEffect(() => {
    if (!hasDesktopShell()) return;
    const automatic = () => checkForUpdate(false);
    automatic();
    const timer = setInterval(automatic, CHECK_INTERVAL_MS);
    window.addEventListener('online', automatic);
    return () => {
      clearInterval(timer);
      window.removeEventListener('online', automatic);
    };
  }, [checkForUpdate]);

  return { state, checkForUpdate, install };
}

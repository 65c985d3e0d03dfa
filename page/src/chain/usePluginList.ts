// The editor's plugin list: loaded each time the editor is shown and whenever plugins become
// available or unavailable, and again on a rescan. Listings are never cancelled: whichever
// answer arrives last decides.
import { useCallback, useEffect, useState } from 'react';
import type { PluginInfo } from '../domain/audio';
import type { ChainPlugin } from '../domain/pluginChain';
import { pluginEntry, SCAN_TEXT, type ScanStatus } from './pluginList';

export type ListPlugins = (refresh: boolean) => Promise<PluginInfo[]>;

export interface PluginList {
  plugins: readonly ChainPlugin[];
  status: ScanStatus | null;
  /** Absent while plugins cannot be listed. */
  rescan?: () => void;
}

const NONE: readonly ChainPlugin[] = [];

function failureText(failure: unknown): string {
  const message = typeof failure === 'object' && failure !== null ? (failure as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message !== '' ? message : SCAN_TEXT.failed;
}

export function usePluginList(available: boolean, list: ListPlugins): PluginList {
  const [plugins, setPlugins] = useState<readonly ChainPlugin[]>(NONE);
  const [status, setStatus] = useState<ScanStatus | null>({ busy: true, message: SCAN_TEXT.finding });

  const load = useCallback(
    (refresh: boolean) => {
      setStatus({ busy: true, message: refresh ? SCAN_TEXT.rescanning : SCAN_TEXT.finding });
      list(refresh).then(
        (infos) => {
          setPlugins(infos.map(pluginEntry));
          setStatus(null);
        },
        (failure: unknown) => setStatus({ busy: false, message: failureText(failure) }),
      );
    },
    [list],
  );

  useEffect(() => {
    if (available) load(false);
    else setStatus({ busy: false, message: SCAN_TEXT.unavailable });
  }, [available, load]);

  const rescan = useCallback(() => load(true), [load]);
  return { plugins, status, rescan: available ? rescan : undefined };
}

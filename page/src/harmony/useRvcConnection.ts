// The connected voice-conversion folder: read once when the frame starts, replaced only
// through the shell's folder dialog, which the core insists on.
import { useCallback, useEffect, useRef, useState } from 'react';
import { desktopApi, hasDesktopShell, normalizeError } from '../backend/client';
import { filePickers } from '../backend/filePickers';
import type { RvcModel } from '../domain/audio';

export interface RvcConnection {
  model: RvcModel | null;
  error: string | null;
  loading: boolean;
  connect: () => Promise<void>;
}

export function useRvcConnection(): RvcConnection {
  const [model, setModel] = useState<RvcModel | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(hasDesktopShell);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (hasDesktopShell()) {
      desktopApi.rvcStatus().then(
        (answer) => {
          if (mounted.current) setModel(answer ?? null);
        },
        (failure: unknown) => {
          if (mounted.current) setError(normalizeError(failure, 'rvc_status').message);
        },
      ).finally(() => {
        if (mounted.current) setLoading(false);
      });
    }
    return () => {
      mounted.current = false;
    };
  }, []);

  const connect = useCallback(async () => {
    let path: string | null;
    try {
      path = await filePickers.pickRvcFolder();
    } catch (failure) {
      setError(normalizeError(failure, 'configure_rvc').message);
      return;
    }
    if (!path) return;
    setLoading(true);
    try {
      const answer = await desktopApi.configureRvc(path);
      if (!mounted.current) return;
      setModel(answer);
      setError(null);
    } catch (failure) {
      // The earlier connection stays: a failed configure replaces nothing in the core either.
      if (mounted.current) setError(normalizeError(failure, 'configure_rvc').message);
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  return { model, error, loading, connect };
}

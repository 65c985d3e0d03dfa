import { useCallback, useEffect, useRef } from 'react';
import { createEngineClient, ENGINE_NOT_READY, type EngineClient, type EngineRequest, type EngineWorker, startEngineWorker } from './engineClient';

/** The editor's engine: a worker started on mount and ended on unmount; the request is stable. */
export function useEngineWorker(start: () => EngineWorker = startEngineWorker): EngineRequest {
  const client = useRef<EngineClient | null>(null);
  useEffect(() => {
    const mounted = createEngineClient(start());
    client.current = mounted;
    return () => {
      client.current = null;
      mounted.close();
    };
  }, [start]);
  return useCallback<EngineRequest>(
    (op, fields) => client.current?.request(op, fields) ?? Promise.reject(new Error(ENGINE_NOT_READY)),
    [],
  );
}

// The page's side of the engine worker: numbered requests, each settled by the reply that
// carries its id.

export type EngineRequest = (op: string, fields: Record<string, unknown>) => Promise<unknown>;

/** What the client needs of a worker. */
export interface EngineWorker {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export interface EngineClient {
  request: EngineRequest;
  /** Ends the worker and rejects whatever is still pending. */
  close(): void;
}

export const ENGINE_NOT_READY = 'Audio engine is not ready.';
export const ENGINE_STOPPED = 'Audio processing stopped. Save your session, then reload to try again.';
export const EDITOR_CLOSED = 'Editor closed.';

export function startEngineWorker(): EngineWorker {
  return new Worker(new URL('./engine.worker.ts', import.meta.url), { type: 'module' });
}

interface Pending {
  resolve(reply: unknown): void;
  reject(error: Error): void;
}

export function createEngineClient(started: EngineWorker | null): EngineClient {
  let worker = started;
  let lastId = 0;
  const pending = new Map<number, Pending>();
  const rejectAll = (message: string) => {
    const waiting = [...pending.values()];
    pending.clear();
    for (const p of waiting) p.reject(new Error(message));
  };
  if (worker) {
    worker.onmessage = (event: MessageEvent) => {
      const { id, ...reply } = event.data as { id: number; error?: string };
      const waiting = pending.get(id);
      if (!waiting) return;
      pending.delete(id);
      if (typeof reply.error === 'string') waiting.reject(new Error(reply.error));
      else waiting.resolve(reply);
    };
    worker.onerror = () => rejectAll(ENGINE_STOPPED);
  }
  return {
    request(op, fields) {
      if (!worker) return Promise.reject(new Error(ENGINE_NOT_READY));
      const id = ++lastId;
      const target = worker;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        // The bytes of a load are copied, not transferred: the page keeps its working copy.
        target.postMessage({ ...fields, id, op });
      });
    },
    close() {
      worker?.terminate();
      worker = null;
      rejectAll(EDITOR_CLOSED);
    },
  };
}

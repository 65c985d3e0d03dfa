// One analysis at a time on its own worker: a new run terminates the one before it, the first
// of the reply, a worker error or the time limit ends a run, and anything a replaced run sends
// later is dropped, so a late answer never lands over a newer one.

/** The part of a module worker a run uses. */
export interface AnalysisWorker {
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface AnalysisRunOptions<Result> {
  start: () => AnalysisWorker;
  /** Milliseconds before a run gives up; null waits for the worker however long it takes. */
  timeoutMs: number | null;
  /** The run's result from the worker's reply; null for an error reply. */
  read: (reply: unknown) => Result | null;
  /** Once per run that is still current when it ends; null after any failure. */
  onEnd: (result: Result | null) => void;
}

export interface AnalysisRunner {
  run(message: unknown, transfer: Transferable[]): void;
  /** Ends the current run without an answer. */
  stop(): void;
}

export function analysisRunner<Result>({ start, timeoutMs, read, onEnd }: AnalysisRunOptions<Result>): AnalysisRunner {
  let current: { worker: AnalysisWorker | null; timer: ReturnType<typeof setTimeout> | null } | null = null;

  const stop = () => {
    if (!current) return;
    current.worker?.terminate();
    if (current.timer !== null) clearTimeout(current.timer);
    current = null;
  };

  const run = (message: unknown, transfer: Transferable[]) => {
    stop();
    const own: NonNullable<typeof current> = { worker: null, timer: null };
    current = own;
    const end = (result: Result | null) => {
      if (current !== own) return;
      stop();
      onEnd(result);
    };
    try {
      own.worker = start();
    } catch {
      end(null);
      return;
    }
    own.worker.onmessage = (event) => end(read(event.data));
    own.worker.onerror = () => end(null);
    if (timeoutMs !== null) own.timer = setTimeout(() => end(null), timeoutMs);
    own.worker.postMessage(message, transfer);
  };

  return { run, stop };
}

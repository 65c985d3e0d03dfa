// A worker analysis of recordings as a screen holds it: it starts by itself whenever its
// recordings change, and again on detect; one run at a time under a time limit; cancel ends
// it without an answer. Without every recording it waits, idle.
import { useCallback, useEffect, useRef, useState } from 'react';
import { analysisRunner, type AnalysisRunner, type AnalysisWorker } from './analysisRun';

export type AnalysisStatus = 'idle' | 'detecting' | 'done' | 'error' | 'cancelled';

export interface AnalysisState<Result> {
  status: AnalysisStatus;
  result: Result | null;
  detect: () => void;
  cancel: () => void;
}

export interface AnalysisJob<Result> {
  start: () => AnalysisWorker;
  timeoutMs: number;
  /** The reply's result; null when it has none. */
  read: (reply: unknown) => Result | null;
  /** The message for the recordings and the arrays it transfers (copies: the buffers stay intact). */
  message: (recordings: readonly AudioBuffer[]) => [unknown, Transferable[]];
}

const IDLE = { status: 'idle', result: null } as const;

export function useAnalysisRun<Result>(recordings: readonly (AudioBuffer | null)[], job: AnalysisJob<Result>): AnalysisState<Result> {
  const [state, setState] = useState<{ status: AnalysisStatus; result: Result | null }>(IDLE);
  const latest = useRef({ recordings, job });
  latest.current = { recordings, job };
  const runner = useRef<AnalysisRunner | null>(null);
  runner.current ??= analysisRunner<Result>({
    start: () => latest.current.job.start(),
    timeoutMs: job.timeoutMs,
    read: (reply) => latest.current.job.read(reply),
    onEnd: (result) => setState(result !== null ? { status: 'done', result } : { status: 'error', result: null }),
  });

  const detect = useCallback(() => {
    const { recordings: inputs, job: own } = latest.current;
    const present = inputs.filter((buffer): buffer is AudioBuffer => buffer !== null);
    if (present.length < inputs.length) {
      runner.current!.stop();
      setState(IDLE);
      return;
    }
    setState({ status: 'detecting', result: null });
    const [message, transfer] = own.message(present);
    runner.current!.run(message, transfer);
  }, []);
  const cancel = useCallback(() => {
    runner.current!.stop();
    setState({ status: 'cancelled', result: null });
  }, []);

  useEffect(detect, [detect, ...recordings]);
  useEffect(() => () => runner.current!.stop(), []);
  return { ...state, detect, cancel };
}

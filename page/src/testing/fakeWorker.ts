// One-message workers for tests: each records what it was sent, and the test answers it by
// hand. Started workers are kept by kind, in order of start.
import type { AnalysisWorker } from '../backing/analysisRun';

export class FakeWorker implements AnalysisWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  transfer: Transferable[] = [];
  terminated = false;
  postMessage(message: unknown, transfer: Transferable[] = []) {
    this.posted.push(message);
    this.transfer = transfer;
  }
  terminate() {
    this.terminated = true;
  }
  reply(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
  fail() {
    this.onerror?.({} as ErrorEvent);
  }
  /** The last message, read as a record. */
  get message(): Record<string, unknown> {
    return this.posted[this.posted.length - 1] as Record<string, unknown>;
  }
}

const started = new Map<string, FakeWorker[]>();

/** The workers of a kind started so far. */
export const startedWorkers = (kind: string): FakeWorker[] => {
  if (!started.has(kind)) started.set(kind, []);
  return started.get(kind)!;
};

/** A starter of fake workers of a kind, for a mocked worker module. */
export const fakeStarter = (kind: string) => (): FakeWorker => {
  const worker = new FakeWorker();
  startedWorkers(kind).push(worker);
  return worker;
};

export const forgetWorkers = (): void => started.clear();

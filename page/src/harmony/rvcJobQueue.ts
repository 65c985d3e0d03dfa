// Runs the voice conversions the voice engine wants, one at a time, in voice order. A job
// is never retried: its error stays until its key leaves the wanted set.
import type { RegionHints } from './regionHints';

export interface RvcJob {
  /** Recording, analysis, voice and model: the converted audio of the same scope may keep playing. */
  scope: string;
  /** Native key, voice id and model key: identifies the job. */
  key: string;
  samples: Float32Array;
  sampleRate: number;
  modelKey: string;
  hints: RegionHints;
}

export type RvcResult = { value: Float32Array } | { error: string };
export type RvcRun = (job: RvcJob, signal: AbortSignal) => Promise<Float32Array>;

interface ActiveJob {
  key: string;
  controller: AbortController;
}

export const CANCELLED = 'Cancelled';
const UNFINISHED = 'RVC could not finish.';

export class RvcJobQueue {
  readonly results = new Map<string, RvcResult>();
  private wanted = new Map<string, RvcJob>();
  private active: ActiveJob | null = null;
  private stopped = false;

  constructor(
    private readonly run: RvcRun,
    private readonly changed: () => void,
  ) {}

  reconcile(wanted: ReadonlyMap<string, RvcJob>): void {
    this.wanted = new Map(wanted);
    for (const key of [...this.results.keys()]) if (!this.wanted.has(key)) this.results.delete(key);
    if (this.active && !this.wanted.has(this.active.key)) {
      // Aborting sends the core its cancel; the next job may start while that one winds down.
      this.active.controller.abort();
      this.active = null;
    }
    this.pump();
  }

  pump(): void {
    if (this.stopped || this.active) return;
    const job = [...this.wanted.values()].find((candidate) => !this.results.has(candidate.key));
    if (!job) return;
    const entry: ActiveJob = { key: job.key, controller: new AbortController() };
    this.active = entry;
    const { signal } = entry.controller;
    setTimeout(() => {
      const running = signal.aborted ? Promise.reject(new Error(CANCELLED)) : this.run(job, signal);
      running.then(
        (value) => this.finish(entry, { value }),
        (failure: unknown) => this.finish(entry, { error: messageOf(failure) }),
      );
    }, 0);
  }

  finish(entry: ActiveJob, result: RvcResult): void {
    if (this.stopped || this.active !== entry || entry.controller.signal.aborted) return;
    this.active = null;
    if (this.wanted.has(entry.key)) this.results.set(entry.key, result);
    this.changed();
    this.pump();
  }

  dispose(): void {
    this.stopped = true;
    this.active?.controller.abort();
    this.active = null;
    this.results.clear();
  }

  /** The key of the job under way, if any. */
  get running(): string | null {
    return this.active?.key ?? null;
  }
}

function messageOf(failure: unknown): string {
  const message = failure instanceof Error ? failure.message : (failure as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : UNFINISHED;
}

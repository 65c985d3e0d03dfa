// The update flow: check the signed feed, download in the background, install on request.
// One controller lives as long as the page's root, so a new project keeps its state.
import type { UpdateDownloadEvent, UpdateHandle } from '../backend/shell';

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'current' }
  | { kind: 'downloading'; version: string; percent: number | null }
  | { kind: 'ready'; version: string; error?: string }
  | { kind: 'installing'; version: string }
  | { kind: 'installed'; version: string }
  | { kind: 'error'; message: string };

export const IDLE_UPDATE: UpdateState = Object.freeze({ kind: 'idle' });

/** The shell's updater and exit approval, called directly: failures keep their own words. */
export interface UpdateService {
  check(): Promise<UpdateHandle | null>;
  approveExit(): Promise<unknown>;
  cancelExit(): Promise<unknown>;
  restart(): Promise<unknown>;
}

export const DOWNLOAD_TIMEOUT_MS = 1_800_000;
const DOWNLOAD_TIMEOUT_TEXT = 'The update download did not finish within 30 minutes.';

export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** Whole percent received, or null while the download has not stated a usable size. */
export function downloadPercent(received: number, total: number | null): number | null {
  if (total === null || !Number.isFinite(total) || total <= 0) return null;
  return Math.min(100, Math.floor((received / total) * 100));
}

function withTimeout<T>(work: Promise<T>, ms: number, text: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(text)), ms);
  });
  return Promise.race([work, expired]).finally(() => clearTimeout(timer));
}

/** Runs a call whose failure changes nothing for the user, synchronous throws included. */
function quietly(call: () => Promise<unknown>): Promise<void> {
  return Promise.resolve()
    .then(call)
    .then(
      () => undefined,
      () => undefined,
    );
}

export class UpdateController {
  /** The downloaded update, held until it is installed. */
  update: UpdateHandle | null = null;
  /** A check or install runs; the two never overlap. */
  busy = false;

  constructor(
    readonly service: UpdateService,
    readonly publish: (state: UpdateState) => void,
  ) {}

  async check(manual = false): Promise<void> {
    if (this.busy || this.update !== null) return;
    this.busy = true;
    this.publish({ kind: 'checking' });
    let found: UpdateHandle | null = null;
    let live = true;
    try {
      found = await this.service.check();
      if (found === null) {
        this.publish(manual ? { kind: 'current' } : IDLE_UPDATE);
        return;
      }
      const { version } = found;
      this.publish({ kind: 'downloading', version, percent: null });
      let total: number | null = null;
      let received = 0;
      const follow = (event: UpdateDownloadEvent) => {
        // A download that outlived its time-out says nothing more.
        if (!live) return;
        if (event.event === 'Started') total = event.data.contentLength ?? null;
        else if (event.event === 'Progress') received += event.data.chunkLength;
        this.publish({ kind: 'downloading', version, percent: downloadPercent(received, total) });
      };
      await withTimeout(found.download(follow), DOWNLOAD_TIMEOUT_MS, DOWNLOAD_TIMEOUT_TEXT);
      live = false;
      this.update = found;
      this.publish({ kind: 'ready', version });
    } catch (failure) {
      live = false;
      const handle = found;
      if (handle !== null) await quietly(() => handle.close());
      this.publish(manual ? { kind: 'error', message: failureMessage(failure) } : IDLE_UPDATE);
    } finally {
      this.busy = false;
    }
  }

  async install(): Promise<void> {
    const update = this.update;
    if (update === null || this.busy) return;
    this.busy = true;
    const { version } = update;
    this.publish({ kind: 'installing', version });
    try {
      try {
        await this.service.approveExit();
        await update.install();
      } catch (failure) {
        await quietly(() => this.service.cancelExit());
        this.publish({ kind: 'ready', version, error: failureMessage(failure) });
        return;
      }
      this.publish({ kind: 'installed', version });
      try {
        await this.service.restart();
      } catch {
        await quietly(() => this.service.cancelExit());
      }
    } finally {
      this.busy = false;
    }
  }
}

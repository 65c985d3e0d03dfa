// One live plugin stream carried to its chain stage: a stream worker talks to the plugin
// host's socket on one side and to the stage on the other, through a message channel of
// their own. The link reports a failure once, in words the user can act on, and takes
// everything down again when its runner closes it.
import { desktopApi } from '../backend/client';
import type { StreamOpened } from '../domain/audio';

export const WORKER_STOPPED = 'The audio worker stopped.';

/** The stream worker; the URL stays literal inside `new Worker(...)` so the bundler emits it. */
export function startStreamWorker(): Worker {
  return new Worker(new URL('./vst3.worker.ts', import.meta.url), { type: 'module' });
}

export interface StreamLinkServices {
  startWorker: () => Worker;
  closeStream: (id: number) => Promise<unknown>;
}

export class ChainStreamLink {
  private failedFlag = false;
  private closed = false;
  private readonly worker: Worker;

  constructor(
    private readonly node: { port: MessagePort },
    readonly info: StreamOpened,
    private readonly onError: (text: string) => void,
    private readonly stage = 0,
    private readonly chainName = 'The vocal chain',
    private readonly subject = 'The vocal',
    private readonly services: StreamLinkServices = { startWorker: startStreamWorker, closeStream: desktopApi.closeVst3Stream },
  ) {
    this.worker = services.startWorker();
    const channel = new MessageChannel();
    this.worker.onerror = () => this.fail(WORKER_STOPPED);
    this.worker.onmessage = (event: MessageEvent) => {
      const error = (event.data as { error?: unknown } | null)?.error;
      if (typeof error === 'string') this.fail(error);
    };
    this.worker.postMessage({ port: channel.port1, id: info.id, endpoint: info.endpoint }, [channel.port1]);
    node.port.postMessage({ type: 'vst-config', stage, id: info.id, latency: info.latency, port: channel.port2 }, [channel.port2]);
  }

  get failed(): boolean {
    return this.failedFlag;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.worker.terminate();
    this.node.port.postMessage({ type: 'vst-config', stage: this.stage, id: 0 });
    this.services.closeStream(this.info.id).catch(() => {});
  }

  private fail(text: string): void {
    if (this.closed || this.failedFlag) return;
    this.failedFlag = true;
    this.node.port.postMessage({ type: 'vst-failed', id: this.info.id });
    this.onError(
      `${this.chainName} stopped processing. ${this.subject} continues without plugins, in sync. ` +
        `Change the chain or press Reload chain to reconnect. ${text}`,
    );
  }
}

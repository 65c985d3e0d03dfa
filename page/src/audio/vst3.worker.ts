// The live plugin stream worker: one per stream, started by the page with one start record,
// ended by the page. See StreamWorker.
import { StreamWorker, type StreamStart } from './streamWorker';

const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event) => {
  new StreamWorker(event.data as StreamStart, (message) => scope.postMessage(message));
};

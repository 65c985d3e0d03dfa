// A test worker, not part of the product: the live plugin stream worker as the benchmark
// runs it. The product's StreamWorker talks to the chain stage's port directly, as in the
// app; the port it is given only notes when each block reaches the worker and when its
// answer leaves, so the round trip is timed on the worker's own thread. Timing it on the
// page instead puts every block through the page's main thread twice, a hop the product
// does not take: at 16 streams that is some 1,500 transfers a second on one thread, which
// backs up for seconds and fails the streams it claims to measure.
import { StreamWorker, type StreamStart } from '../src/audio/streamWorker';

interface Control {
  /** Forget the round trips so far and time from now on. */
  measure?: boolean;
  /** Send the round trips timed since `measure`. */
  report?: boolean;
}

const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

function timed(stage: MessagePort, onAnswer: () => void, rtts: number[]): MessagePort {
  const arrived = new Map<number, number>();
  return {
    set onmessage(handler: (event: MessageEvent) => void) {
      stage.onmessage = (event: MessageEvent) => {
        arrived.set(event.data?.start, performance.now());
        handler(event);
      };
    },
    postMessage(message: { type: string; start?: number }, transfer: Transferable[] = []) {
      if (message.type === 'vst-output' && message.start !== undefined) {
        const at = arrived.get(message.start);
        arrived.delete(message.start);
        if (at !== undefined) rtts.push(performance.now() - at);
        onAnswer();
      }
      stage.postMessage(message, transfer);
    },
  } as unknown as MessagePort;
}

scope.onmessage = (event) => {
  const start = event.data as StreamStart;
  const rtts: number[] = [];
  let answered = false;
  const port = timed(
    start.port,
    () => {
      if (answered) return;
      answered = true;
      scope.postMessage({ answered: true });
    },
    rtts,
  );
  const openSocket = (endpoint: string) => {
    const socket = new WebSocket(endpoint);
    socket.addEventListener('open', () => scope.postMessage({ open: true }));
    return socket;
  };
  new StreamWorker({ ...start, port }, (message) => scope.postMessage(message), openSocket);
  scope.onmessage = (control: MessageEvent<Control>) => {
    if (control.data.measure) rtts.length = 0;
    if (control.data.report) scope.postMessage({ rtts });
  };
};

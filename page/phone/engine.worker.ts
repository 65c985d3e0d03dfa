// The phone's engine worker: one module instance, requests answered one at a time in arrival order.
import { answerEngineRequest, type EngineMessage, loadEngine } from './engineModule';

const scope = self as unknown as {
  location: Location;
  onmessage: ((event: MessageEvent<EngineMessage>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

const engine = loadEngine(new URL('/phone/engine.wasm', scope.location.href));
// A failed load is answered per request; this keeps it from surfacing as an unhandled rejection.
engine.catch(() => undefined);

scope.onmessage = (event) => {
  const message = event.data;
  engine.then(
    (ready) => {
      const { reply, transfer } = answerEngineRequest(ready, message);
      scope.postMessage(reply, transfer);
    },
    (error: Error) => scope.postMessage({ id: message.id, error: error.message }, []),
  );
};

import { answerEncodeRequest, type EncodeAnswer, type EncodeRequest } from './encodeJob';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<EncodeRequest>) => void) | null;
  postMessage(message: EncodeAnswer, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  scope.onmessage = null;
  const answer = answerEncodeRequest(event.data);
  scope.postMessage(answer, 'bytes' in answer ? [answer.bytes] : []);
};

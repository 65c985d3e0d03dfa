// The page's side of the encoder: one module worker per export, ended after its answer.
import type { ExportFormatKey } from './exportChoice';
import { ENCODING_FAILED, type EncodeAnswer, type EncodeRequest } from './encodeJob';

export interface MixedAudio {
  channels: Float32Array[];
  sampleRate: number;
}

export const ENCODER_DID_NOT_START = 'The encoder could not start.';

export function startEncodeWorker(): Worker {
  return new Worker(new URL('./encode.worker.ts', import.meta.url), { type: 'module' });
}

/** The channels' buffers move to the worker: the caller must not use them afterwards. */
export function encodeExport(
  mix: MixedAudio,
  format: ExportFormatKey,
  start: () => Worker = startEncodeWorker,
): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const worker = start();
    worker.onmessage = (event: MessageEvent<Partial<EncodeAnswer> | null>) => {
      worker.terminate();
      const answer = event.data;
      if (answer && 'bytes' in answer && answer.bytes instanceof ArrayBuffer) resolve(answer.bytes);
      else reject(new Error(answer && 'error' in answer && answer.error ? answer.error : ENCODING_FAILED));
    };
    worker.onerror = () => {
      worker.terminate();
      reject(new Error(ENCODER_DID_NOT_START));
    };
    const request: EncodeRequest = { channels: mix.channels, sampleRate: mix.sampleRate, format };
    worker.postMessage(request, mix.channels.map((c) => c.buffer));
  });
}

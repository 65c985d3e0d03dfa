// The page's side of the encoder: module workers ended after their answer. A WAV is one
// worker's job; a long MP3 is split into parts on its frame grid, one worker each, and the
// parts' frames are joined in order into the stream one encoder would write.
import { exportFormats, type ExportFormatKey } from './exportChoice';
import { ENCODING_FAILED, type EncodeAnswer, type EncodeRequest } from './encodeJob';
import { planMp3Parts, WHOLE_SONG, type Mp3Part } from './mp3Parts';

export interface MixedAudio {
  channels: Float32Array[];
  sampleRate: number;
}

export const ENCODER_DID_NOT_START = 'The encoder could not start.';
/** Parts beyond this gain little and cost a worker and its copy of the encoder each. */
const MAX_MP3_WORKERS = 8;

export function startEncodeWorker(): Worker {
  return new Worker(new URL('./encode.worker.ts', import.meta.url), { type: 'module' });
}

export type Mp3Planner = (frames: number, sampleRate: number) => Mp3Part[];

/** One part per processor, up to the cap. */
export const planForThisMachine: Mp3Planner = (frames, sampleRate) =>
  planMp3Parts(frames, sampleRate, Math.max(1, Math.min(MAX_MP3_WORKERS, globalThis.navigator?.hardwareConcurrency ?? 1)));

function runWorker(request: EncodeRequest, start: () => Worker, running: Set<Worker>): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const worker = start();
    running.add(worker);
    const end = () => {
      running.delete(worker);
      worker.terminate();
    };
    worker.onmessage = (event: MessageEvent<Partial<EncodeAnswer> | null>) => {
      end();
      const answer = event.data;
      if (answer && 'bytes' in answer && answer.bytes instanceof ArrayBuffer) resolve(answer.bytes);
      else reject(new Error(answer && 'error' in answer && answer.error ? answer.error : ENCODING_FAILED));
    };
    worker.onerror = () => {
      end();
      reject(new Error(ENCODER_DID_NOT_START));
    };
    worker.postMessage(request, request.channels.map((c) => c.buffer));
  });
}

function joined(pieces: readonly ArrayBuffer[]): ArrayBuffer {
  if (pieces.length === 1) return pieces[0];
  const file = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.byteLength, 0));
  let at = 0;
  for (const piece of pieces) {
    file.set(new Uint8Array(piece), at);
    at += piece.byteLength;
  }
  return file.buffer;
}

/** The channels' buffers move to the worker: the caller must not use them afterwards. */
export async function encodeExport(
  mix: MixedAudio,
  format: ExportFormatKey,
  start: () => Worker = startEncodeWorker,
  plan: Mp3Planner = planForThisMachine,
): Promise<ArrayBuffer> {
  const { channels, sampleRate } = mix;
  const frames = channels[0]?.length ?? 0;
  const parts: Mp3Part[] =
    exportFormats[format]?.extension === 'mp3' ? plan(frames, sampleRate) : [WHOLE_SONG];
  const running = new Set<Worker>();
  const requests: EncodeRequest[] =
    parts.length === 1
      ? [{ channels, sampleRate, format }]
      : parts.map((part) => ({ channels: channels.map((c) => c.slice(part.from, part.to)), sampleRate, format, part }));
  try {
    return joined(await Promise.all(requests.map((request) => runWorker(request, start, running))));
  } finally {
    // The first failure ends the export; the other parts' work is of no use.
    for (const worker of running) worker.terminate();
  }
}

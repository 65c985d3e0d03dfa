import { describe, expect, it } from 'vitest';
import { encodeExport, ENCODER_DID_NOT_START } from './encodeExport';

class FakeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  posted: { message: unknown; transfer: Transferable[] } | null = null;
  terminated = 0;
  postMessage(message: unknown, transfer: Transferable[]) {
    this.posted = { message, transfer };
  }
  terminate() {
    this.terminated += 1;
  }
}

function start(answer: (worker: FakeWorker) => void) {
  const worker = new FakeWorker();
  const channels = [new Float32Array(4), new Float32Array(4)];
  const result = encodeExport({ channels, sampleRate: 44100 }, 'wav16', () => worker as unknown as Worker);
  answer(worker);
  return { worker, channels, result };
}

describe('encodeExport', () => {
  it('posts the channels with their buffers transferred and resolves with the answered bytes', async () => {
    const bytes = new ArrayBuffer(46);
    const { worker, channels, result } = start((w) => w.onmessage!({ data: { bytes } } as MessageEvent));
    await expect(result).resolves.toBe(bytes);
    expect(worker.posted).toEqual({ message: { channels, sampleRate: 44100, format: 'wav16' }, transfer: channels.map((c) => c.buffer) });
    expect(worker.terminated).toBe(1);
  });

  it.each([
    ['the encoder\u2019s own text', (w: FakeWorker) => w.onmessage!({ data: { error: 'Bad rate.' } } as MessageEvent), 'Bad rate.'],
    ['an answer without bytes or text', (w: FakeWorker) => w.onmessage!({ data: {} } as MessageEvent), 'Encoding failed.'],
    ['a worker that could not start', (w: FakeWorker) => w.onerror!(), ENCODER_DID_NOT_START],
  ])('rejects with %s and ends the worker', async (_, answer, message) => {
    const { worker, result } = start(answer);
    await expect(result).rejects.toThrow(message);
    expect(worker.terminated).toBe(1);
  });
});

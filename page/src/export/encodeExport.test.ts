import { describe, expect, it } from 'vitest';
import { encodeExport } from './encodeExport';
import { errorSaying } from '../testing/sentences';

// The sentences the user reads, written out: a changed text must fail here.
const ENCODER_DID_NOT_START = 'The encoder could not start.';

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
    await expect(result).rejects.toThrow(errorSaying(message));
    expect(worker.terminated).toBe(1);
  });

  describe('an MP3 in parts', () => {
    const parts = [
      { from: 0, to: 5, dropFrames: 0, keepFrames: 2 },
      { from: 3, to: 9, dropFrames: 1, keepFrames: 2 },
      { from: 7, to: 10, dropFrames: 1, keepFrames: null },
    ];
    function startParts() {
      const workers: FakeWorker[] = [];
      const left = Float32Array.from({ length: 10 }, (_, i) => i);
      const result = encodeExport(
        { channels: [left, left.map((v) => v + 100)], sampleRate: 48000 },
        'mp3-320',
        () => {
          workers.push(new FakeWorker());
          return workers.at(-1) as unknown as Worker;
        },
        () => parts,
      );
      return { workers, result };
    }

    it('sends each worker its part\'s samples and joins the answers in song order, whatever order they come in', async () => {
      const { workers, result } = startParts();
      expect(workers.map((w) => w.posted!.message)).toEqual(
        parts.map((part) => ({
          channels: [Float32Array.from({ length: part.to - part.from }, (_, i) => part.from + i), Float32Array.from({ length: part.to - part.from }, (_, i) => part.from + i + 100)],
          sampleRate: 48000,
          format: 'mp3-320',
          part,
        })),
      );
      for (const w of workers) expect(w.posted!.transfer).toEqual((w.posted!.message as { channels: Float32Array[] }).channels.map((c) => c.buffer));
      [2, 0, 1].forEach((p) => workers[p].onmessage!({ data: { bytes: Uint8Array.of(p, p).buffer } } as MessageEvent));
      expect([...new Uint8Array(await result)]).toEqual([0, 0, 1, 1, 2, 2]);
      expect(workers.map((w) => w.terminated)).toEqual([1, 1, 1]);
    });

    it('fails with the first part that fails and ends every worker once', async () => {
      const { workers, result } = startParts();
      workers[1].onmessage!({ data: { error: 'Bad block.' } } as MessageEvent);
      await expect(result).rejects.toThrow(errorSaying('Bad block.'));
      expect(workers.map((w) => w.terminated)).toEqual([1, 1, 1]);
    });
  });
});

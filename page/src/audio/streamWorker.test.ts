// @vitest-environment node
// The worker's bookkeeping on a stand-in socket and clock; the browser suite runs the real
// worker against a real socket.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PacketPool } from './chainStage';
import { responseBytes } from './streamFrames';
import { StreamWorker, type StreamSocket } from './streamWorker';

class FakeSocket implements StreamSocket {
  readyState = 0;
  bufferedAmount = 0;
  binaryType: BinaryType = 'blob';
  onopen: ((event: Event) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  sent: DataView[] = [];
  given: ArrayBuffer[] = [];
  /** As a real socket does, takes a copy of the bytes at the call. */
  send(data: ArrayBuffer) {
    this.given.push(data);
    this.sent.push(new DataView(data.slice(0)));
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  answer(start: number, frames = 1024, value = 0) {
    const bytes = new ArrayBuffer(responseBytes(frames));
    new DataView(bytes).setFloat64(0, start, true);
    new Float32Array(bytes, 12).fill(value);
    this.onmessage?.({ data: bytes } as MessageEvent);
  }
}

let socket: FakeSocket;
let toStage: Record<string, unknown>[];
let transfers: unknown[][];
let toPage: { error: string }[];

function startWorker() {
  socket = new FakeSocket();
  toStage = [];
  transfers = [];
  toPage = [];
  const port = {
    onmessage: null as ((event: MessageEvent) => void) | null,
    postMessage: (m: Record<string, unknown>, transfer: unknown[] = []) => {
      toStage.push(m);
      transfers.push(transfer);
    },
  };
  new StreamWorker({ port: port as unknown as MessagePort, id: 3, endpoint: 'ws://127.0.0.1:9/' }, (m) => toPage.push(m), () => socket);
  const input = (start: number, patch: Record<string, unknown> = {}) =>
    port.onmessage?.({ data: { type: 'vst-input', id: 3, start, song: 1, pcm: new Float32Array(2048), channels: 2, ...patch } } as MessageEvent);
  return input;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'performance'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('StreamWorker', () => {
  it('asks for binary messages as byte buffers and sends each block as one frame', () => {
    const input = startWorker();
    socket.open();
    input(0);
    input(1024, { type: 'vst-other' });
    input(2048, { id: 4 });
    expect(socket.binaryType).toBe('arraybuffer');
    expect(socket.sent.map((v) => [v.byteLength, v.getUint32(0, true), v.getUint32(4, true), v.getFloat64(8, true)])).toEqual([[8216, 3, 1024, 0]]);
  });

  it('writes every block of a stream into one request buffer: the socket copies what it sends', () => {
    const input = startWorker();
    socket.open();
    input(0);
    input(1024, { pcm: new Float32Array(2048).fill(0.5) });
    input(2048, { pcm: new Float32Array(4096), channels: 4 });
    expect(socket.sent.map((v) => [v.byteLength, v.getFloat64(8, true), v.getFloat32(24, true)])).toEqual([[8216, 0, 0], [8216, 1024, 0.5], [16408, 2048, 0]]);
    expect(socket.given[1]).toBe(socket.given[0]);
    expect(socket.given[2]).not.toBe(socket.given[0]);
  });

  it('a block sent again for one start replaces the pending entry and its age', () => {
    const input = startWorker();
    socket.open();
    input(0);
    vi.advanceTimersByTime(2000);
    input(0);
    vi.advanceTimersByTime(2000);
    expect(toPage).toEqual([]);
    socket.answer(0);
    expect(toStage).toMatchObject([{ type: 'vst-output', id: 3, start: 0 }]);
    // The one entry is answered; a second answer for it is a stranger.
    socket.answer(0);
    expect(toPage).toEqual([{ error: 'Nectar returned an unexpected audio block.' }]);
  });

  it.each([
    { proves: 'a stereo input block carries its answer back', pcm: () => new Float32Array(2048), reused: true },
    { proves: 'a keyed block is too long to carry one', pcm: () => new Float32Array(4096), channels: 4, reused: false },
    { proves: 'a view into a larger buffer cannot be handed on whole', pcm: () => new Float32Array(4096).subarray(0, 2048), reused: false },
  ])('hands each answer on in a buffer of its own that the stage keeps for its next packet: $proves', ({ pcm, channels, reused }) => {
    const input = startWorker();
    socket.open();
    const block = pcm();
    input(0, { pcm: block, channels: channels ?? 2 });
    socket.answer(0, 1024, 0.25);
    const out = toStage[0].pcm as Float32Array;
    expect(out === block).toBe(reused);
    expect([out.length, out.byteOffset, out.buffer.byteLength, out[0], out[2047]]).toEqual([2048, 0, 8192, 0.25, 0.25]);
    expect(transfers[0]).toEqual([out.buffer]);
    const pool = new PacketPool();
    pool.give(out);
    expect(pool.take(2048)).toBe(out);
  });

  it('the watchdog fails a block older than 3 s at its next 250 ms check, once', () => {
    const input = startWorker();
    socket.open();
    vi.advanceTimersByTime(100);
    input(0);
    // Checks at 3,000 ms (the block 2,900 ms old) and 3,250 ms (3,150 ms old).
    vi.advanceTimersByTime(3000);
    expect(toPage).toEqual([]);
    vi.advanceTimersByTime(150);
    expect(toPage).toEqual([{ error: 'Nectar stopped returning audio.' }]);
    socket.onclose?.(new Event('close') as CloseEvent);
    vi.advanceTimersByTime(1000);
    expect(toPage).toHaveLength(1);
    expect(toStage).toEqual([{ type: 'vst-failed', id: 3 }]);
    expect(socket.readyState).toBe(3);
  });

  it('more than 1 MiB waiting in the socket stalls the stream', () => {
    const input = startWorker();
    socket.open();
    socket.bufferedAmount = 1_048_577;
    input(0);
    expect(socket.sent).toEqual([]);
    expect(toPage).toEqual([{ error: 'The audio connection stalled.' }]);
  });
});

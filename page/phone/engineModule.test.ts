import { describe, expect, it } from 'vitest';
import { answerEngineRequest, type EngineExports, loadEngine } from './engineModule';

// The sentences the user reads, written out: a changed text must fail here.
const ENGINE_NOT_LOADED = 'Could not load the audio engine.';

// A stand-in module over real linear memory: it keeps what it was called with, grows the
// memory during each call (detaching every earlier view) and leaves the reply it was told to.
function fakeEngine(answer: { status: number; reply: unknown; audio?: number[]; trap?: string }) {
  const memory = new WebAssembly.Memory({ initial: 1 });
  const calls: string[] = [];
  const received: Uint8Array[] = [];
  let reply = [0, 0];
  let audio = [0, 0];
  const write = (bytes: Uint8Array, at: number) => {
    new Uint8Array(memory.buffer, at, bytes.length).set(bytes);
    return [at, bytes.length];
  };
  const call = (name: string) => (address: number, len: number) => {
    calls.push(`${name} ${len}`);
    received.push(new Uint8Array(memory.buffer, address, len).slice());
    memory.grow(1);
    if (answer.trap) throw new WebAssembly.RuntimeError(answer.trap);
    reply = write(new TextEncoder().encode(JSON.stringify(answer.reply)), 70000);
    audio = write(new Uint8Array(answer.audio ?? []), 90000);
    return answer.status;
  };
  const engine: EngineExports = {
    memory,
    alloc: (len) => (calls.push(`alloc ${len}`), len === 0 ? 1 : 1024),
    dealloc: (address, len) => void calls.push(`dealloc ${address} ${len}`),
    load_wav: call('load_wav'),
    command: call('command'),
    reply_ptr: () => reply[0],
    reply_len: () => reply[1],
    audio_ptr: () => audio[0],
    audio_len: () => audio[1],
    _initialize: () => void calls.push('initialize'),
  };
  return { engine, calls, received };
}

const decode = (bytes: Uint8Array) => JSON.parse(new TextDecoder().decode(bytes));

describe('answerEngineRequest', () => {
  it('hands a load the WAV bytes themselves and answers without audio', () => {
    const { engine, calls, received } = fakeEngine({ status: 0, reply: { analysis: { notes: [] }, audio: { channels: 1 } }, audio: [9] });
    const wav = new Uint8Array([82, 73, 70, 70, 1, 2]).buffer;
    const answer = answerEngineRequest(engine, { id: 3, op: 'load', wav });
    expect(answer).toEqual({ reply: { id: 3, analysis: { notes: [] }, audio: { channels: 1 } }, transfer: [] });
    expect([...received[0]]).toEqual([82, 73, 70, 70, 1, 2]);
    expect(calls).toEqual(['alloc 6', 'load_wav 6', 'dealloc 1024 6']);
  });

  it('sends a command as JSON without id or wav and moves a fresh copy of the audio out', () => {
    const { engine, calls, received } = fakeEngine({ status: 0, reply: { settings: { correctionAmount: 1 }, start: 1.5 }, audio: [1, 2, 3] });
    const answer = answerEngineRequest(engine, { id: 7, op: 'preview', noteId: 'a-note-1', settings: { correctionAmount: 1 } });
    expect(decode(received[0])).toEqual({ op: 'preview', noteId: 'a-note-1', settings: { correctionAmount: 1 } });
    const audio = answer.reply.audio as ArrayBuffer;
    expect([...new Uint8Array(audio)]).toEqual([1, 2, 3]);
    expect(audio).not.toBe(engine.memory.buffer);
    expect(answer.transfer).toEqual([audio]);
    expect(answer.reply).toMatchObject({ id: 7, start: 1.5, settings: { correctionAmount: 1 } });
    expect(calls.at(-1)).toMatch(/^dealloc 1024 /);
  });

  it.each([
    ['a failed call, with the module\u2019s message', { status: 1, reply: { error: 'Invalid or duplicate note timing edit.' } }, 'Invalid or duplicate note timing edit.'],
    ['a trap, with its own text', { status: 0, reply: {}, trap: 'memory access out of bounds' }, 'memory access out of bounds'],
  ])('answers %s and still releases the request buffer', (_, answer, error) => {
    const { engine, calls } = fakeEngine({ ...answer, audio: [5] });
    const reply = answerEngineRequest(engine, { id: 2, op: 'render', settings: {} });
    expect(reply).toEqual({ reply: { id: 2, error }, transfer: [] });
    expect(calls.at(-1)).toMatch(/^dealloc 1024 \d+$/);
  });

  it('keeps the trap\u2019s text when releasing the buffer traps too', () => {
    const { engine } = fakeEngine({ status: 0, reply: {}, trap: 'unreachable' });
    engine.dealloc = () => {
      throw new WebAssembly.RuntimeError('out of bounds');
    };
    expect(answerEngineRequest(engine, { id: 1, op: 'render', settings: {} }).reply).toEqual({ id: 1, error: 'unreachable' });
  });
});

describe('loadEngine', () => {
  const url = new URL('https://device.local/phone/engine.wasm');
  // The smallest valid module: its exports are irrelevant to a failed start.
  const emptyModule = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);

  it.each([
    ['a missing file', () => Promise.resolve(new Response('missing', { status: 404 }))],
    ['a failed fetch', () => Promise.reject(new TypeError('network'))],
    ['a module without the reactor start', () => Promise.resolve(new Response(emptyModule))],
  ])('turns %s into the one loading message', async (_, fetcher) => {
    await expect(loadEngine(url, fetcher as typeof fetch)).rejects.toThrow(ENGINE_NOT_LOADED);
  });

  it('fetches the given address', async () => {
    const asked: string[] = [];
    const fetcher = (async (input: URL) => (asked.push(String(input)), new Response('', { status: 500 }))) as unknown as typeof fetch;
    await expect(loadEngine(url, fetcher)).rejects.toThrow(ENGINE_NOT_LOADED);
    expect(asked).toEqual(['https://device.local/phone/engine.wasm']);
  });
});

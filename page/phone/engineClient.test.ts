import { describe, expect, it } from 'vitest';
import { FakeWorker } from '../src/testing/fakeWorker';
import { createEngineClient } from './engineClient';

// The sentences the user reads, written out: a changed text must fail here.
const EDITOR_CLOSED = 'Editor closed.';
const ENGINE_NOT_READY = 'Audio engine is not ready.';
const ENGINE_STOPPED = 'Audio processing stopped. Save your session, then reload to try again.';

function client() {
  const worker = new FakeWorker();
  return { worker, engine: createEngineClient(worker) };
}

describe('createEngineClient', () => {
  it('numbers requests from 1 and settles each by the reply carrying its id', async () => {
    const { worker, engine } = client();
    const wav = new ArrayBuffer(8);
    const load = engine.request('load', { wav });
    const render = engine.request('render', { settings: { correctionAmount: 1 } });
    expect(worker.posted).toEqual([
      { id: 1, op: 'load', wav },
      { id: 2, op: 'render', settings: { correctionAmount: 1 } },
    ]);
    expect(worker.transfer).toEqual([]);
    worker.reply({ id: 2, error: 'There is no room for this timing edit. Reset its timing or reduce phrase quantization.' });
    worker.reply({ id: 99, start: 0 });
    worker.reply({ id: 1, analysis: { notes: [] }, audio: { channels: 1 } });
    await expect(load).resolves.toEqual({ analysis: { notes: [] }, audio: { channels: 1 } });
    await expect(render).rejects.toThrow('There is no room for this timing edit.');
  });

  it('rejects every pending request when the worker fails, and later replies settle nothing', async () => {
    const { worker, engine } = client();
    const first = engine.request('render', { settings: {} });
    const second = engine.request('preview', { noteId: 'n', settings: {} });
    worker.fail();
    await expect(first).rejects.toThrow(ENGINE_STOPPED);
    await expect(second).rejects.toThrow(ENGINE_STOPPED);
    const third = engine.request('render', { settings: {} });
    expect(worker.message).toMatchObject({ id: 3 });
    worker.reply({ id: 3, render: {} });
    await expect(third).resolves.toEqual({ render: {} });
  });

  it('ends the worker on close, rejecting what was pending, and refuses requests after', async () => {
    const { worker, engine } = client();
    const pending = engine.request('render', { settings: {} });
    engine.close();
    expect(worker.terminated).toBe(true);
    await expect(pending).rejects.toThrow(EDITOR_CLOSED);
    await expect(engine.request('render', { settings: {} })).rejects.toThrow(ENGINE_NOT_READY);
    expect(worker.posted).toHaveLength(1);
  });

  it('refuses every request without a worker', async () => {
    await expect(createEngineClient(null).request('load', { wav: new ArrayBuffer(0) })).rejects.toThrow(ENGINE_NOT_READY);
  });
});

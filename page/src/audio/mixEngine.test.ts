// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChainSpec, StreamOpened, StreamReport } from '../domain/audio';
import type { PluginChain } from '../domain/pluginChain';
import { chain, slot } from '../testing/chains';
import type { StreamBackend } from './chainRunner';
import { MixEngine, type ChainReport, type EngineVoice } from './mixEngine';
import { errorSaying } from '../testing/sentences';

// The sentences the user reads, written out: a changed text must fail here.
const TOO_MANY_CHAINS = 'Too many vocal and harmony track chains are running.';

const STATE_A = JSON.stringify({ classId: 'A', component: 'a', controller: 'a' });
const STATE_B = JSON.stringify({ classId: 'B', component: 'b', controller: 'b' });
const REFUSAL = { code: 'invalid_input', operation: 'vst3_stream', message: 'Live plugin chains are refused here.' };
const NOT_BUILT = { code: 'not_implemented', operation: 'vst3_stream_open', message: 'Live plugin streams are not in this build.' };

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** The core's stream commands, answered by each test when it chooses. */
class FakeBackend implements StreamBackend {
  opens: { spec: ChainSpec; answer: Deferred<StreamOpened> }[] = [];
  graphs: { id: number; spec: ChainSpec; answer: Deferred<StreamReport> }[] = [];
  closed: number[] = [];
  edits: Deferred<string>[] = [];
  openVst3Stream(_rate: number, spec: ChainSpec) {
    const answer = deferred<StreamOpened>();
    this.opens.push({ spec, answer });
    return answer.promise;
  }
  updateVst3Graph(id: number, spec: ChainSpec) {
    const answer = deferred<StreamReport>();
    this.graphs.push({ id, spec, answer });
    return answer.promise;
  }
  closeVst3Stream(id: number) {
    this.closed.push(id);
    return Promise.reject(new Error('ignored by the page'));
  }
  editVst3Stream() {
    const answer = deferred<string>();
    this.edits.push(answer);
    return answer.promise;
  }
  snapshotVst3Stream(id: number) {
    return Promise.resolve({ [`slot-of-${id}`]: STATE_A });
  }
}

class FakeWorker {
  static started: FakeWorker[] = [];
  posted: unknown[] = [];
  terminated = false;
  onerror: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  constructor() {
    FakeWorker.started.push(this);
  }
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
}

class FakeNode {
  static last: FakeNode;
  posted: Record<string, unknown>[] = [];
  connected = true;
  onprocessorerror: (() => void) | null = null;
  port = {
    onmessage: null as ((event: { data: unknown }) => void) | null,
    closed: false,
    postMessage: (message: Record<string, unknown>) => this.posted.push(message),
    close: () => {
      this.port.closed = true;
    },
  };
  constructor(
    readonly context: unknown,
    readonly name: string,
    readonly options: AudioWorkletNodeOptions,
  ) {
    FakeNode.last = this;
  }
  connect() {}
  disconnect() {
    this.connected = false;
  }
  of(type: string) {
    return this.posted.filter((m) => m.type === type);
  }
  tell(data: unknown) {
    this.port.onmessage?.({ data });
  }
}

const opened = (id: number, latency = 64): StreamOpened => ({ id, latency, slots: { a: latency }, sidechain: {}, endpoint: `ws://127.0.0.1:1/${id}` });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
/** The n-th open, once the runner's queue has reached it. */
async function opening(n: number) {
  await settle();
  const open = backend.opens[n];
  if (!open) throw new Error(`no open number ${n}`);
  return open;
}

let backend: FakeBackend;
let statuses: (string | null)[];
let reports: [string, ChainReport | null][];
let delays: number[];
let meters: unknown[];
let processorErrors: number;

async function startEngine() {
  const context = { sampleRate: 48000, destination: {}, audioWorklet: { addModule: vi.fn(async () => {}) } };
  const engine = await MixEngine.start(
    context as unknown as BaseAudioContext,
    (m) => meters.push(m),
    () => {
      processorErrors += 1;
    },
    (text) => statuses.push(text),
    (seconds) => delays.push(seconds),
    (target, report) => reports.push([target, report]),
    { backend, startWorker: () => new FakeWorker() as unknown as Worker, workletUrl: '/mix.js' },
  );
  return { engine, node: FakeNode.last };
}

beforeEach(() => {
  vi.stubGlobal('AudioWorkletNode', FakeNode);
  vi.stubGlobal('WebSocket', class {
    constructor() {
      throw new Error('no socket may be opened');
    }
  });
  FakeWorker.started = [];
  backend = new FakeBackend();
  statuses = [];
  reports = [];
  delays = [];
  meters = [];
  processorErrors = 0;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const one = chain({ pre: [slot('a', { state: STATE_A })] });

describe('starting', () => {
  it('makes a 26-input stereo node and leaves every stage without a chain', async () => {
    const { engine, node } = await startEngine();
    expect(node.name).toBe('vocal-mix');
    expect(node.options).toMatchObject({ numberOfInputs: 26, numberOfOutputs: 1, outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit' });
    expect(node.of('vst-config')).toEqual([]);
    expect(engine.latency).toBe(0);
    node.tell({ type: 'vst-delay', frames: 16896 });
    expect(engine.latency).toBeCloseTo(0.352, 9);
    expect(delays).toEqual([engine.latency]);
    const report = { compressionDb: -2, spaceDb: 0, limitingDb: 0, spaceBands: [] };
    node.tell(report);
    node.tell({ ready: true });
    expect(meters).toEqual([report]);
    node.onprocessorerror?.();
    expect(processorErrors).toBe(1);
  });
});

describe('stages of track chains', () => {
  const voices: EngineVoice[] = [
    { id: 'h1', pan: -0.35, gain: 0.5, vocal: false, stereo: false },
    { id: 'b', pan: 0, gain: 1, vocal: true, stereo: true },
  ];
  const lastVoices = (node: FakeNode) => node.of('voices').at(-1)?.voices as { stage: number }[] | undefined;

  it('takes 4, then 5; the freed 4 is reused while the singer keeps 5', async () => {
    const { engine, node } = await startEngine();
    engine.voices(voices);
    expect(lastVoices(node)).toEqual([
      { pan: -0.35, gain: 0.5, vocal: false, stereo: false, stage: -1 },
      { pan: 0, gain: 1, vocal: true, stereo: true, stage: -1 },
    ]);
    await engine.syncChain('harmony:h1', undefined, true);
    await engine.syncChain('singer:b', undefined, true);
    expect(lastVoices(node)?.map((v) => v.stage)).toEqual([4, 5]);
    engine.retainChains(['vocal', 'singer:b']);
    expect(lastVoices(node)?.map((v) => v.stage)).toEqual([-1, 5]);
    await engine.syncChain('harmony:h2', undefined, true);
    expect(node.of('vst-key').at(-1)).toEqual({ type: 'vst-key', stage: 4, source: -1 });
    const keptFixed = node.posted.length;
    engine.retainChains([]);
    // The fixed four are never dropped: the vocal runner still answers on stage 0.
    await engine.syncChain('vocal', undefined, true);
    expect(node.posted.slice(keptFixed).find((m) => m.type === 'vst-active')).toMatchObject({ stage: 0 });
  });

  it('refuses a 24th track chain', async () => {
    const { engine } = await startEngine();
    for (let i = 0; i < 23; i += 1) await engine.syncChain(`singer:s${i}`, undefined, true);
    await expect(engine.syncChain('harmony:one-too-many', undefined, true)).rejects.toThrow(errorSaying(TOO_MANY_CHAINS));
    await expect(engine.reloadChain('harmony:one-too-many')).rejects.toThrow(errorSaying(TOO_MANY_CHAINS));
  });
});

describe('what a sync posts', () => {
  const keyed = (patch: Partial<PluginChain> = {}) => chain({ pre: [slot('k', { sidechain: true })], ...patch });
  it.each([
    { target: 'master', chain: keyed(), source: 0 },
    { target: 'harmonies', chain: keyed(), source: 2 },
    { target: 'harmony:h1', chain: keyed(), source: 2 },
    { target: 'singer:s', chain: keyed({ sidechainSource: 'instrumental' }), source: 1 },
    { target: 'vocal', chain: keyed(), source: 1 },
    { target: 'instrumental', chain: keyed(), source: 0 },
    { target: 'master', chain: chain({ pre: [slot('x')] }), source: -1 },
  ])('$target keys on $source', async ({ target, chain: c, source }) => {
    const { engine, node } = await startEngine();
    void engine.syncChain(target, c, true).catch(() => {});
    expect(node.of('vst-key').at(-1)).toMatchObject({ source });
  });

  it('the vocal chain is heard only with the corrected lead selected; others follow their switch', async () => {
    const { engine, node } = await startEngine();
    await engine.syncChain('vocal', undefined, true);
    await engine.syncChain('master', undefined, false);
    expect(node.of('vst-active')).toEqual([
      { type: 'vst-active', stage: 0, active: false },
      { type: 'vst-active', stage: 2, active: false },
    ]);
    engine.source(true);
    expect(node.posted.slice(-2)).toEqual([
      { type: 'vst-active', stage: 0, active: true },
      { type: 'vst-transport', running: true },
    ]);
  });

  it('passes levels, clocks and spans on as the worklet reads them', async () => {
    const { engine, node } = await startEngine();
    const clock = { running: true, when: 1, offset: 2, speed: 1, loop: null };
    engine.monitor({ vocalSolo: true }, true, [{ id: 'h', mute: false, solo: false }]);
    engine.leadMute([
      { start: 0, end: 1.5 },
      { start: 4, end: 5 },
    ]);
    engine.transport(clock);
    engine.noteClock(clock);
    engine.flush();
    expect(node.posted).toEqual([
      { audibleTracks: [true, false], leadAudible: true },
      { type: 'lead-mute', spans: [0, 1.5, 4, 5] },
      { type: 'vst-clock', clock, sections: true },
      { noteClock: clock, lane: 0 },
      { type: 'vst-transport', running: false },
    ]);
  });
});

describe('chain runs', () => {
  it('keeps edits made while an open is pending, queues one run, and sends only new slots\' states', async () => {
    const { engine, node } = await startEngine();
    const first = engine.syncChain('vocal', one, true);
    await settle();
    const two = chain({ pre: [slot('a', { state: STATE_A }), slot('b', { state: STATE_B })] });
    const three = chain({ pre: [slot('a', { state: STATE_A }), slot('b', { state: STATE_B }), slot('c', { state: STATE_B })] });
    const second = engine.syncChain('vocal', two, true);
    const third = engine.syncChain('vocal', three, true);
    expect(third).toBe(second);
    await settle();
    expect(backend.opens).toHaveLength(1);
    expect(backend.opens[0].spec.pre.map((s) => s.state)).toEqual([STATE_A]);

    (await opening(0)).answer.resolve(opened(7));
    await settle();
    expect(FakeWorker.started).toHaveLength(1);
    expect(node.of('vst-config')).toMatchObject([{ stage: 0, id: 7, latency: 64 }]);
    expect(backend.graphs).toHaveLength(1);
    expect(backend.graphs[0].spec.pre.map((s) => [s.id, s.state])).toEqual([
      ['a', null],
      ['b', STATE_B],
      ['c', STATE_B],
    ]);
    backend.graphs[0].answer.resolve({ latency: 128, slots: { a: 64, b: 64 }, sidechain: { c: true } });
    await Promise.all([first, second]);
    expect(backend.opens).toHaveLength(1);
    expect(backend.graphs).toHaveLength(1);
    expect(reports.at(-1)).toEqual(['vocal', { latency: 128, slots: { a: 64, b: 64 }, sidechain: { c: true }, sampleRate: 48000 }]);

    // Changed plugin states alone are no change for the stream.
    await engine.syncChain('vocal', chain({ pre: [slot('a', { state: STATE_B }), slot('b'), slot('c')] }), true);
    expect(backend.graphs).toHaveLength(1);
    expect(await engine.snapshotChain('vocal')).toEqual({ 'slot-of-7': STATE_A });
  });

  it('a chain emptied closes its stream, reports none and clears its status; an empty chain opens nothing', async () => {
    const { engine, node } = await startEngine();
    await engine.syncChain('master', chain(), true);
    expect(backend.opens).toHaveLength(0);
    const run = engine.syncChain('master', one, true);
    (await opening(0)).answer.resolve(opened(3));
    await run;
    node.tell({ type: 'vst-error', stage: 2, message: 'A plugin chain returned invalid audio.' });
    await engine.syncChain('master', chain(), true);
    expect(FakeWorker.started[0].terminated).toBe(true);
    expect(node.of('vst-config').at(-1)).toEqual({ type: 'vst-config', stage: 2, id: 0 });
    expect(backend.closed).toEqual([3]);
    expect(reports.at(-1)).toEqual(['master', null]);
    expect(statuses.at(-1)).toBeNull();
  });

  it.each([
    { name: 'refused', refusal: REFUSAL },
    { name: 'not built', refusal: NOT_BUILT },
  ])('an open $name leaves the stage dry, reaches the caller with the core\'s words and is asked again next time', async ({ refusal }) => {
    const { engine, node } = await startEngine();
    const run = engine.syncChain('vocal', one, true);
    (await opening(0)).answer.reject(refusal);
    await expect(run).rejects.toBe(refusal);
    expect(node.of('vst-config')).toEqual([]);
    expect(node.of('vst-failed')).toEqual([]);
    expect(FakeWorker.started).toEqual([]);
    expect(reports).toEqual([]);
    expect(statuses).toEqual([]);
    expect(engine.latency).toBe(0);
    await expect(engine.editSlot('vocal', 'a')).rejects.toThrow(/^The vocal chain is still loading\.$/);
    expect(await engine.snapshotChain('vocal')).toBeNull();

    const again = engine.syncChain('vocal', one, true);
    (await opening(1)).answer.reject(refusal);
    await expect(again).rejects.toBe(refusal);
    const reload = engine.reloadChain('vocal');
    (await opening(2)).answer.reject(refusal);
    await expect(reload).rejects.toBe(refusal);
  });

  it('a refused graph update keeps the stream and tries the update again', async () => {
    const { engine } = await startEngine();
    const run = engine.syncChain('instrumental', one, true);
    (await opening(0)).answer.resolve(opened(4));
    await run;
    const two = chain({ pre: [slot('a'), slot('b')] });
    const update = engine.syncChain('instrumental', two, true);
    await settle();
    backend.graphs[0].answer.reject(REFUSAL);
    await expect(update).rejects.toBe(REFUSAL);
    expect(FakeWorker.started[0].terminated).toBe(false);
    const retry = engine.syncChain('instrumental', two, true);
    await settle();
    expect(backend.graphs).toHaveLength(2);
    backend.graphs[1].answer.resolve({ latency: 0, slots: {}, sidechain: {} });
    await retry;
  });

  it('closing the engine while an open is pending closes the new stream at once', async () => {
    const { engine, node } = await startEngine();
    const run = engine.syncChain('vocal', one, true);
    const open = await opening(0);
    engine.close();
    open.answer.resolve(opened(9));
    await run;
    expect(backend.closed).toEqual([9]);
    expect(FakeWorker.started).toEqual([]);
    expect(node.connected).toBe(false);
    expect(node.port.closed).toBe(true);
  });
});

describe('stream failures and status texts', () => {
  async function running(target = 'vocal', name?: string) {
    const started = await startEngine();
    const run = started.engine.syncChain(target, one, true, undefined, name);
    (await opening(0)).answer.resolve(opened(5));
    await run;
    return { ...started, worker: FakeWorker.started[0] };
  }

  it('a failed stream shows its text once, hides later fallback reports, and the next run replaces it', async () => {
    const { engine, node, worker } = await running('singer:s1', 'Alto');
    worker.onmessage?.({ data: { error: 'The audio connection stalled.' } });
    worker.onerror?.();
    const failure =
      'The chain on Alto stopped processing. Alto continues without plugins, in sync. ' +
      'Change the chain or press Reload chain to reconnect. The audio connection stalled.';
    expect(statuses).toEqual([null, failure]);
    expect(node.of('vst-failed')).toEqual([{ type: 'vst-failed', id: 5 }]);
    node.tell({ type: 'vst-fallback', stage: 4, active: true });
    expect(statuses).toHaveLength(2);

    const run = engine.syncChain('singer:s1', one, true, undefined, 'Alto');
    const replacement = await opening(1);
    expect(worker.terminated).toBe(true);
    replacement.answer.resolve(opened(6));
    await run;
    expect(statuses.at(-1)).toBeNull();
    expect(FakeWorker.started).toHaveLength(2);
  });

  it('a fallback shows catching up; the recovery text goes after 6 s unless replaced', async () => {
    const { node } = await running();
    vi.useFakeTimers();
    node.tell({ type: 'vst-fallback', stage: 0, active: true });
    expect(statuses.at(-1)).toBe('The vocal chain is catching up. The vocal continues without plugins for a moment.');
    node.tell({ type: 'vst-fallback', stage: 0, active: false });
    expect(statuses.at(-1)).toBe('The vocal chain recovered. Playback was preserved during the interruption.');
    vi.advanceTimersByTime(5999);
    expect(statuses.at(-1)).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(statuses.at(-1)).toBeNull();

    node.tell({ type: 'vst-fallback', stage: 0, active: false });
    node.tell({ type: 'vst-error', stage: 0, message: 'A plugin chain returned invalid audio.' });
    vi.advanceTimersByTime(6000);
    expect(statuses.at(-1)).toBe('A plugin chain returned invalid audio.');
  });

  it('texts of several targets join in the order they appeared', async () => {
    const { node } = await startEngine();
    node.tell({ type: 'vst-error', stage: 2, message: 'Master.' });
    node.tell({ type: 'vst-error', stage: 1, message: 'Instrumental.' });
    node.tell({ type: 'vst-error', stage: 2, message: 'Master again.' });
    node.tell({ type: 'vst-error', stage: 17, message: 'No runner holds this stage.' });
    expect(statuses.at(-1)).toBe('Master again. Instrumental.');
  });

  it('a plugin window answers its state, unless the stream changed meanwhile', async () => {
    const { engine } = await running();
    const edit = engine.editSlot('vocal', 'a');
    await settle();
    backend.edits[0].resolve(STATE_B);
    expect(await edit).toBe(STATE_B);

    const changed = engine.editSlot('vocal', 'a');
    await settle();
    void engine.reloadChain('vocal').catch(() => {});
    backend.edits[1].resolve(STATE_B);
    await expect(changed).rejects.toThrow(errorSaying('The vocal chain changed while the plugin window was open.'));
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RvcModel } from '../domain/audio';
import type { SongChord } from '../domain/session';
import { exportedHarmonies } from './harmonyReadiness';
import { HarmonyVoiceEngine, type EngineArgs } from './harmonyVoiceEngine';
import { importedHarmonyVoice, newHarmonyVoice, type HarmonyVoice } from './harmonyVoice';
import { decodeFloatWav, installFakeDesktop, wavOf, type FakeCall } from './testing/fakeDesktop';
import { inputsWith, level, plainBuffer, RATE, scope } from './testing/engineFixture';

// The sentences the user reads, written out: a changed text must fail here.
const HARMONIES_NOT_READY = 'Harmony voices are not ready. Wait for RVC, select Native after a failed conversion, or mute voices you want to leave out.';
const NEEDS_ORIGINAL_SETUP = 'This voice needs its original RVC setup. Connect it, or select the connected voice again.';

const model: RvcModel = { modelKey: 'rvc1-0123456789abcdef', modelName: 'My voice' };
const third = newHarmonyVoice([], 2, 'h1');
const sixth = { ...newHarmonyVoice([third], -2, 'h2'), name: 'Low' };
const imported = importedHarmonyVoice([third, sixth], 'h3', { fileId: 'f1', fileName: 'take.wav' });
const trained: HarmonyVoice = { ...third, rvc: model };
const ENGINE_COMMANDS = ['render_harmony', 'harmony_file_audio', 'render_imported_harmony'];
const stats = { sections: 3, reusedSections: 1, processedSeconds: 0.5, sourceKey: 'src-1', cacheHit: false };

let desktop: ReturnType<typeof installFakeDesktop>;
let engine: HarmonyVoiceEngine;
let args: EngineArgs;

const coreCalls = () => desktop.calls.filter((call) => ENGINE_COMMANDS.includes(call.command));
const update = (patch: Partial<EngineArgs>) => {
  args = { ...args, ...patch };
  engine.schedule(args);
  return engine.states(args);
};
const states = () => engine.states(args);
const renderOf = (call: FakeCall) => (call.args as { request: { steps: number; rvcInput: boolean } }).request;
/** Answers the render with its stats message first, as the core does. */
const answerRender = (call: FakeCall, value: number) => {
  call.channel?.onmessage?.(stats);
  call.answer(wavOf(level(value), RATE));
};
const waitReady = (id: string) =>
  vi.waitFor(() => expect(states().find((state) => state.id === id)?.status).toBe('ready'), { timeout: 2000 });

beforeEach(() => {
  desktop = installFakeDesktop();
  engine = new HarmonyVoiceEngine({ decode: decodeFloatWav, makeBuffer: plainBuffer }, () => undefined);
  args = { inputs: inputsWith(), voices: [], leadNotes: [], markers: [], scope, model: null };
});
afterEach(() => {
  engine.dispose();
  desktop.uninstall();
});

describe('HarmonyVoiceEngine scheduling', () => {
  it('fetches the imported file first, then renders the generated voices in order, one request at a time', async () => {
    update({ voices: [third, sixth, imported] });
    const file = await desktop.next('harmony_file_audio');
    expect(coreCalls()).toHaveLength(1);
    expect(states().map((state) => state.status)).toEqual(['waiting', 'waiting', 'rendering']);
    file.answer(wavOf(level(0.2, RATE + 2 * RATE), RATE));
    const first = await desktop.next('render_harmony');
    expect(renderOf(first)).toMatchObject({ steps: 2, rvcInput: false });
    expect(coreCalls()).toHaveLength(2);
    answerRender(first, 0.3);
    const second = await desktop.next('render_harmony', 2);
    expect(renderOf(second).steps).toBe(-2);
    answerRender(second, 0.4);
    await waitReady('h2');
    const [a, b, c] = states();
    expect([a.status, b.status, c.status]).toEqual(['ready', 'ready', 'ready']);
    expect(a.nativeProcessing).toEqual(stats);
    expect(c.lengthDifference).toBe(2);
    expect(c.samples).toHaveLength(RATE);
  });

  it('level and pan change nothing in the core; sections only gate the cached audio again', async () => {
    update({ voices: [third] });
    answerRender(await desktop.next('render_harmony'), 0.5);
    await waitReady('h1');
    const before = states()[0];
    expect(update({ voices: [{ ...third, levelDb: -20, pan: 0.9 }] })[0].buffer).toBe(before.buffer);
    const markers = [{ id: 'chorus', label: 'Chorus', seconds: 0.5 }];
    const gated = update({ markers, voices: [{ ...third, offSections: ['chorus'] }] })[0];
    expect(coreCalls()).toHaveLength(1);
    expect(gated.buffer).not.toBe(before.buffer);
    expect([gated.samples![RATE * 0.25], gated.samples![RATE * 0.75]]).toEqual([0.5, 0]);
  });

  it('two voices of one interval share one render, each gated in a buffer of its own', async () => {
    const markers = [{ id: 'chorus', label: 'Chorus', seconds: 0.5 }];
    const twin = { ...newHarmonyVoice([third], 2, 'h4'), offSections: ['chorus'] };
    update({ markers, voices: [third, twin] });
    answerRender(await desktop.next('render_harmony'), 0.5);
    await waitReady('h4');
    const [open, gated] = states();
    expect(coreCalls()).toHaveLength(1);
    expect(open.buffer).not.toBe(gated.buffer);
    expect([open.samples![RATE * 0.75], gated.samples![RATE * 0.25], gated.samples![RATE * 0.75]]).toEqual([0.5, 0.5, 0]);
  });

  it('a playable copy that cannot be made in advance leaves the voice to be gated into a buffer of its own', async () => {
    let refusals = 1;
    engine.dispose();
    engine = new HarmonyVoiceEngine(
      {
        decode: decodeFloatWav,
        makeBuffer: (length, rate) => {
          if (refusals-- > 0) throw new RangeError('Array buffer allocation failed');
          return plainBuffer(length, rate);
        },
      },
      () => undefined,
    );
    update({ voices: [third] });
    answerRender(await desktop.next('render_harmony'), 0.5);
    await waitReady('h1');
    expect(states()[0].samples![100]).toBe(0.5);
  });

  it('a failed render stays failed until its key changes', async () => {
    update({ voices: [third] });
    (await desktop.next('render_harmony')).refuse({ code: 'invalid_input', operation: 'render_harmony', message: 'Choose a key first.' });
    await vi.waitFor(() => expect(states()[0]).toMatchObject({ status: 'error', error: 'Choose a key first.', samples: null }));
    update({ voices: [{ ...third, levelDb: -3 }] });
    expect(coreCalls()).toHaveLength(1);
    update({ voices: [{ ...third, steps: 4 }] });
    expect(renderOf(await desktop.next('render_harmony', 2)).steps).toBe(4);
  });

  it('with chord notes set, each imported voice is moved once; without, never', async () => {
    const chords: SongChord[] = [{ start: 0, end: 1, root: 9, quality: 'min' }];
    update({ voices: [imported], inputs: inputsWith({ chords }) });
    (await desktop.next('harmony_file_audio')).answer(wavOf(level(0.2), RATE));
    await waitReady('h3');
    expect(desktop.named('render_imported_harmony')).toHaveLength(0);
    update({ inputs: inputsWith({ chords, chordNotes: ['n1'] }) });
    const move = await desktop.next('render_imported_harmony');
    expect(states()[0].status).toBe('rendering');
    move.answer(wavOf(level(0.6, RATE / 2), RATE));
    await waitReady('h3');
    expect(states()[0].samples![10]).toBeCloseTo(0.6);
    expect(states()[0].samples![RATE - 1]).toBe(0);
    expect(desktop.named('render_imported_harmony')).toHaveLength(1);
  });
});

describe('HarmonyVoiceEngine conversion', () => {
  /** Renders the voices' audio for conversion (the nth render) and answers the nth conversion call. */
  const convertFor = async (voices: HarmonyVoice[], nthRender = 1, nthJob = 1) => {
    update({ voices, model });
    const render = await desktop.next('render_harmony', nthRender);
    expect(renderOf(render).rvcInput).toBe(true);
    answerRender(render, 0.5);
    return desktop.next('rvc_harmony', nthJob);
  };

  it('plays converted audio once the core answers it, and shows only its own job progress', async () => {
    const job = await convertFor([trained]);
    expect(states()[0]).toMatchObject({ rvcStatus: 'rendering' });
    desktop.emit('rvc-progress', { jobId: 'another-job', progress: { done: 7, total: 9 } });
    expect(states()[0].rvcProgress).toBeUndefined();
    desktop.emit('rvc-progress', { jobId: job.headers['x-rvc-job'], progress: { done: 1, total: 2, reused: 0, rendered: 1, silent: 0 } });
    expect(states()[0].rvcProgress).toMatchObject({ done: 1, total: 2 });
    job.answer(wavOf(level(0.8), RATE));
    await vi.waitFor(() => expect(states()[0].rvcStatus).toBe('ready'));
    expect(states()[0].samples![100]).toBeCloseTo(0.8);
    expect(exportedHarmonies([trained], states()).ok).toBe(true);
  });

  it('fills a buffer for the native and for the converted audio before each plays, and gates in them', async () => {
    const made: AudioBuffer[] = [];
    engine.dispose();
    engine = new HarmonyVoiceEngine({ decode: decodeFloatWav, makeBuffer: (length, rate) => made[made.push(plainBuffer(length, rate)) - 1] }, () => undefined);
    update({ markers: [{ id: 'chorus', label: 'Chorus', seconds: 0.5 }] });
    const job = await convertFor([{ ...trained, offSections: ['chorus'] }]);
    await vi.waitFor(() => expect(states()[0].buffer).not.toBeNull());
    expect(states()[0].buffer).toBe(made[0]);
    job.answer(wavOf(level(0.8), RATE));
    await vi.waitFor(() => expect(states()[0].rvcStatus).toBe('ready'));
    const [converted] = states();
    expect(made).toHaveLength(2);
    expect(converted.buffer).toBe(made[1]);
    expect([converted.samples![RATE * 0.25], converted.samples![RATE * 0.75]]).toEqual([Math.fround(0.8), 0]);
  });

  it('removing the converting voice aborts its job, cancels it in the core and starts nothing else', async () => {
    const job = await convertFor([trained]);
    update({ voices: [] });
    const cancel = await desktop.next('cancel_rvc');
    expect((cancel.args as { request: unknown }).request).toEqual({ jobId: job.headers['x-rvc-job'] });
    job.answer(wavOf(level(0.8), RATE));
    await vi.waitFor(() => expect(desktop.calls.at(-1)?.command).toBe('cancel_rvc'));
    expect(desktop.named('rvc_harmony')).toHaveLength(1);
    expect(coreCalls()).toHaveLength(1);
  });

  it('a failed conversion plays the native audio with its error, refuses export, and is not retried until its key changes', async () => {
    const job = await convertFor([trained]);
    job.refuse({ code: 'io', operation: 'rvc_harmony', message: 'The local RVC files could not be read or written.' });
    await vi.waitFor(() => expect(states()[0].rvcStatus).toBe('error'));
    expect(states()[0]).toMatchObject({ status: 'ready', rvcError: 'The local RVC files could not be read or written.' });
    expect(states()[0].samples![100]).toBeCloseTo(0.5);
    expect(exportedHarmonies([trained], states())).toMatchObject({ ok: false, error: { code: 'busy', message: HARMONIES_NOT_READY } });
    expect(exportedHarmonies([{ ...trained, mute: true }], states()).ok).toBe(true);
    update({ voices: [{ ...trained, levelDb: -1 }] });
    expect(desktop.named('rvc_harmony')).toHaveLength(1);
    update({ voices: [third] });
    answerRender(await desktop.next('render_harmony', 2), 0.5);
    await vi.waitFor(() => expect(states()[0].rvcStatus).toBeUndefined());
    const again = await convertFor([trained], 3, 2);
    expect(again.headers['x-rvc-model']).toBe(model.modelKey);
  });

  it('a trained voice of another model plays native audio with the setup message and no conversion', async () => {
    const other = { ...third, rvc: { modelKey: 'rvc1-fedcba9876543210', modelName: 'Old' } };
    update({ voices: [other], model });
    answerRender(await desktop.next('render_harmony'), 0.5);
    await vi.waitFor(() => expect(states()[0]).toMatchObject({ status: 'ready', rvcStatus: 'error', rvcError: NEEDS_ORIGINAL_SETUP }));
    expect(desktop.named('rvc_harmony')).toHaveLength(0);
    expect(exportedHarmonies([other], states()).ok).toBe(false);
  });

  it('while a switched voice is redone, its earlier audio keeps playing, marked as updating', async () => {
    update({ voices: [third], model });
    answerRender(await desktop.next('render_harmony'), 0.5);
    await waitReady('h1');
    const native = states()[0];
    const switched = update({ voices: [trained] })[0];
    expect(switched).toMatchObject({ status: 'rendering', updating: true, rvcStatus: 'rendering', buffer: native.buffer });
    answerRender(await desktop.next('render_harmony', 2), 0.5);
    await desktop.next('rvc_harmony');
    expect(states()[0]).toMatchObject({ status: 'rendering', updating: true, buffer: native.buffer });
  });
});

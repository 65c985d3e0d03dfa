import { describe, expect, it, vi } from 'vitest';
import type { SessionAction } from '../domain/session';
import { INITIAL_MIX } from '../app/playbackDeps';
import { ALL_FEATURES, edited, leadState, recording } from '../testing/sessions';
import { createSingerTrack } from '../vocal/singerTrack';
import { defaultExportChoice, type ExportChoice } from './exportChoice';
import type { ExportTimingState } from './exportTiming';
import { runExport, type ExportLeadState, type ExportRunFrame, type ExportRunServices } from './runExport';

// The sentences the user reads, written out: a changed text must fail here.
const SINGER_NOT_APPLIED = 'Apply correction for each edited singer before exporting, or mute that singer to leave them out.';
const HARMONIES_NOT_READY = 'Harmony voices are not ready. Wait for RVC, select Native after a failed conversion, or mute voices you want to leave out.';

const lead: ExportLeadState = { assetId: 'asset-1', fileName: 'take3.wav', sampleRate: 8, renderId: 'render-1', renderCurrent: true };
const result = { outputPath: '/out/take3-corrected.wav', renderId: 'render-1' };

function fakeBuffer(values: number[]): AudioBuffer {
  const data = Float32Array.from(values);
  return { numberOfChannels: 1, length: data.length, sampleRate: 8, duration: data.length / 8, getChannelData: () => data } as unknown as AudioBuffer;
}

function setup(patch: Partial<ExportRunServices> = {}, framePatch: Partial<ExportRunFrame> = {}) {
  const actions: SessionAction[] = [];
  let timing: ExportTimingState | null = null;
  let clock = 0;
  const guard = { current: false };
  const decoded: Record<string, number[]> = { original: [0.1, 0.2, 0.3], corrected: [0.4, 0.5, 0.6] };
  const services: ExportRunServices = {
    pickDestination: vi.fn(async () => '/out/file'),
    exportAudio: vi.fn(async () => result),
    writeExport: vi.fn(async () => result),
    encode: vi.fn(async (mix) => new Float32Array(mix.channels[0]).buffer),
    originalAudio: async () => new TextEncoder().encode('original').buffer,
    correctedAudio: async () => new TextEncoder().encode('corrected').buffer,
    decodeContext: () =>
      ({ decodeAudioData: async (bytes: ArrayBuffer) => fakeBuffer(decoded[new TextDecoder().decode(bytes)]) }) as unknown as BaseAudioContext,
    offlineMix: { offlineContext: () => { throw new Error('no offline render expected'); }, workletUrl: '' },
    pausePlayback: vi.fn(),
    snapshotChain: async () => null,
    chainRender: () => Promise.reject(new Error('no chain render expected')),
    chainAudio: () => Promise.reject(new Error('no chain render expected')),
    now: () => (clock += 100),
    ...patch,
  };
  const frame: ExportRunFrame = {
    lead,
    mix: INITIAL_MIX,
    setMix: vi.fn(),
    leadMuteSpans: [],
    singers: [],
    markers: [],
    guard,
    dispatch: (action) => actions.push(action),
    timing: () => timing,
    setTiming: (next) => {
      timing = next;
    },
    ...framePatch,
  };
  const run = async (choice: ExportChoice) => {
    const running = runExport(choice, frame, services);
    expect(guard.current).toBe(true);
    await running;
    expect(guard.current).toBe(false);
  };
  return { services, frame, actions, run, timing: () => timing, guard };
}

const labels = (timing: ExportTimingState | null) => timing?.steps.map((s) => s.label);

describe('runExport', () => {
  it('copies the current render through the core in one step', async () => {
    const t = setup();
    await t.run(defaultExportChoice);
    expect(t.services.pickDestination).toHaveBeenCalledWith({ defaultName: 'take3-corrected.wav', extension: 'wav', filterName: '24-bit WAV' });
    expect(t.services.pausePlayback).toHaveBeenCalled();
    expect(t.services.exportAudio).toHaveBeenCalledWith('render-1', '/out/file');
    expect(t.services.writeExport).not.toHaveBeenCalled();
    expect(t.actions).toEqual([{ type: 'export/started', phase: 'Writing WAV…' }, { type: 'export/succeeded', result }]);
    expect(t.timing()).toMatchObject({ finishedAt: expect.any(Number), steps: [{ label: 'Writing WAV…', finishedAt: expect.any(Number) }] });
  });

  it('mixes the original offline, encodes it and writes it without a render check', async () => {
    const t = setup();
    await t.run({ ...defaultExportChoice, vocal: 'original', format: 'wav16' });
    expect(t.services.exportAudio).not.toHaveBeenCalled();
    expect(t.services.encode).toHaveBeenCalledWith({ channels: [Float32Array.of(0.1, 0.2, 0.3)], sampleRate: 8 }, 'wav16');
    expect(t.services.writeExport).toHaveBeenCalledWith(expect.any(ArrayBuffer), '/out/file', '');
    expect(labels(t.timing())).toEqual(['Capturing plugin settings…', 'Loading and aligning audio…', 'Rendering vocal…', 'Encoding WAV…', 'Saving file…']);
    expect(t.actions.at(-1)).toEqual({ type: 'export/succeeded', result });
  });

  it('sends the corrected render, silenced in muted sections, with its render id', async () => {
    const t = setup({}, { leadMuteSpans: [{ start: 0.2, end: 10 }] });
    await t.run(defaultExportChoice);
    const [mixed] = vi.mocked(t.services.encode).mock.calls[0];
    expect(Array.from(mixed.channels[0])).toEqual([Math.fround(0.4), 0.5, 0]);
    expect(t.services.writeExport).toHaveBeenCalledWith(expect.any(ArrayBuffer), '/out/file', 'render-1');
  });

  it.each([
    ['the destination dialog cancelled', { pickDestination: async () => null }, {}],
    ['the guard held by another flow', {}, { guard: { current: true } }],
    ['no current render for the corrected vocal', {}, { lead: { ...lead, renderCurrent: false } }],
    ['no lead', {}, { lead: null }],
  ] as const)('does nothing with %s', async (_, services, framePatch) => {
    const t = setup(services, framePatch);
    const before: ExportTimingState = { startedAt: 1, steps: [], finishedAt: 2 };
    t.frame.setTiming(before);
    await runExport(defaultExportChoice, t.frame, t.services);
    expect(t.actions).toEqual([]);
    expect(t.timing()).toBe(before);
    expect(t.services.exportAudio).not.toHaveBeenCalled();
  });

  it.each([
    [
      'an existing destination keeps the core record and marks the step',
      { exportAudio: () => Promise.reject({ code: 'invalid_input', operation: 'export_audio', message: 'That file already exists. Choose a new name; existing recordings are never overwritten.' }) },
      defaultExportChoice,
      { code: 'invalid_input', operation: 'export_audio', message: 'That file already exists. Choose a new name; existing recordings are never overwritten.' },
      ['Writing WAV…'],
    ],
    [
      'an encoder failure is the page\u2019s own',
      { encode: () => Promise.reject(new Error('The encoder could not start.')) },
      { ...defaultExportChoice, format: 'mp3-192' as const },
      { code: 'invalid_input', operation: 'export_audio', message: 'The encoder could not start.' },
      ['Capturing plugin settings…', 'Loading and aligning audio…', 'Rendering vocal…', 'Encoding MP3…'],
    ],
    [
      'an instrumental chosen but none loaded',
      {},
      { ...defaultExportChoice, instrumental: true },
      { code: 'invalid_input', operation: 'export_audio', message: 'Add an instrumental in Tracks before exporting it with the vocal.' },
      ['Capturing plugin settings…', 'Loading and aligning audio…'],
    ],
  ])('fails: %s', async (_, services, choice, error, steps) => {
    const t = setup(services);
    await t.run(choice);
    expect(t.actions.at(-1)).toEqual({ type: 'export/failed', error });
    expect(labels(t.timing())).toEqual(steps);
    expect(t.timing()?.finishedAt).toBeDefined();
    expect(t.services.writeExport).not.toHaveBeenCalled();
  });

  it('mixes in the page when any singer exists, a muted one too', async () => {
    const muted = { ...createSingerTrack('singer-a', recording(0.25, 'asset-a'), ALL_FEATURES), mute: true };
    const t = setup({}, { singers: [muted] });
    await t.run(defaultExportChoice);
    expect(t.services.exportAudio).not.toHaveBeenCalled();
    expect(t.services.writeExport).toHaveBeenCalledWith(expect.any(ArrayBuffer), '/out/file', 'render-1');
  });

  it('refuses a corrected export while an unmuted singer\u2019s correction is out of date, before asking for a file', async () => {
    const applied = leadState(recording(0.25, 'asset-a'));
    const stale = { ...createSingerTrack('singer-a', recording(0.25, 'asset-a'), ALL_FEATURES), session: edited(applied, { ...applied.settings, correctionAmount: 0.25 }) };
    const t = setup({}, { singers: [stale] });
    t.frame.setTiming({ startedAt: 1, steps: [], finishedAt: 2 });
    await runExport(defaultExportChoice, t.frame, t.services);
    expect(t.actions).toEqual([{ type: 'export/failed', error: { code: 'invalid_input', operation: 'export_audio', message: SINGER_NOT_APPLIED } }]);
    expect(t.timing()).toBeNull();
    expect(t.services.pickDestination).not.toHaveBeenCalled();
  });

  it('refuses a corrected export while an unmuted harmony voice is not ready, before any file is chosen', async () => {
    const error = { code: 'busy' as const, operation: 'export_audio', message: HARMONIES_NOT_READY };
    const t = setup({}, { harmonies: () => ({ ok: false, error }) });
    await runExport(defaultExportChoice, t.frame, t.services);
    expect(t.actions).toEqual([{ type: 'export/failed', error }]);
    expect(t.services.pickDestination).not.toHaveBeenCalled();
    expect(t.guard.current).toBe(false);
    await t.run({ ...defaultExportChoice, vocal: 'original' });
    expect(t.actions.at(-1)?.type).toBe('export/succeeded');
  });

  it('mixes ready harmony voices into a corrected export instead of copying the render', async () => {
    const createBuffer = (channels: number, length: number) => {
      const data = Array.from({ length: channels }, () => new Float32Array(length));
      return { numberOfChannels: channels, length, sampleRate: 8, duration: length / 8, getChannelData: (c: number) => data[c] };
    };
    const voice = { id: 'h1', samples: Float32Array.of(0.2, 0.2, 0.2), pan: 1, gain: 0.5 };
    const t = setup(
      { decodeContext: () => ({ decodeAudioData: async () => fakeBuffer([0.4, 0.5, 0.6]), createBuffer }) as unknown as BaseAudioContext },
      { harmonies: () => ({ ok: true, voices: [voice] }) },
    );
    await t.run(defaultExportChoice);
    expect(t.services.exportAudio).not.toHaveBeenCalled();
    const [mix] = vi.mocked(t.services.encode).mock.calls[0];
    expect(mix.channels[0]).toEqual(Float32Array.of(0.4, 0.5, 0.6));
    expect(Array.from(mix.channels[1])).toEqual([0.4, 0.5, 0.6].map((lead) => expect.closeTo(lead + 0.1, 6)));
    expect(t.actions.at(-1)).toEqual({ type: 'export/succeeded', result });
  });

  it('leaves no timing record when it fails before its first step', async () => {
    const t = setup({ pickDestination: () => Promise.reject({ code: 'desktop_required', operation: 'export_audio', message: 'Open the desktop app.' }) });
    t.frame.setTiming({ startedAt: 1, steps: [], finishedAt: 2 });
    await t.run(defaultExportChoice);
    expect(t.timing()).toBeNull();
    expect(t.actions).toEqual([{ type: 'export/failed', error: { code: 'desktop_required', operation: 'export_audio', message: 'Open the desktop app.' } }]);
  });
});

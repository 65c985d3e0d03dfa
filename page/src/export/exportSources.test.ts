import { describe, expect, it, vi } from 'vitest';
import { encodeFloatWav } from '../backend/bodies';
import type { ChainSpec } from '../domain/audio';
import type { MixState } from '../domain/mixState';
import type { HarmonyVoice } from '../harmony/harmonyVoice';
import { initialSessionState, sessionReducer } from '../domain/session';
import { chain, slot } from '../testing/chains';
import { ALL_FEATURES, leadState, NEW_MIX, recording } from '../testing/sessions';
import { createSingerTrack, type SingerTrack } from '../vocal/singerTrack';
import { defaultExportChoice, type ExportChoice } from './exportChoice';
import { renderMasterChain } from './exportChains';
import { gatherExportSources, type ExportSourceInputs, type ExportSourceServices } from './exportSources';

const RATE = 8;
const text = (bytes: ArrayBuffer | Uint8Array) => new TextDecoder().decode(bytes);
const bytesOf = (label: string) => new TextEncoder().encode(label).buffer;

function fakeAudio(channels: number[][]): AudioBuffer {
  const data = channels.map((c) => Float32Array.from(c));
  const length = data[0].length;
  return { numberOfChannels: data.length, length, sampleRate: RATE, duration: length / RATE, getChannelData: (c: number) => data[c] } as unknown as AudioBuffer;
}

/** Audio by the id it is asked for; a chain render answers its input halved, tagged by the chain. */
function services(audio: Record<string, number[][]>, patch: Partial<ExportSourceServices> = {}) {
  const rendered: { spec: ChainSpec; key: boolean }[] = [];
  const context = {
    decodeAudioData: async (bytes: ArrayBuffer) => {
      const label = text(bytes);
      if (label.startsWith('chain:')) return fakeAudio(JSON.parse(label.slice(6)));
      return fakeAudio(audio[label]);
    },
    createBuffer: (channels: number, length: number) => fakeAudio(Array.from({ length: channels }, () => new Array(length).fill(0))),
  } as unknown as BaseAudioContext;
  const all: ExportSourceServices = {
    originalAudio: async (id) => bytesOf(id),
    correctedAudio: async (id) => bytesOf(id),
    decodeContext: () => context,
    snapshotChain: async () => null,
    chainRender: vi.fn(async (spec: ChainSpec, _audio: Uint8Array, key?: Uint8Array) => {
      rendered.push({ spec, key: key !== undefined });
      return bytesOf('chain:' + JSON.stringify([[0.25, 0.25, 0.25, 0.25], [0.25, 0.25, 0.25, 0.25]]));
    }),
    chainAudio: vi.fn(async () => bytesOf('chain:' + JSON.stringify([[0.5, 0.5, 0.5]]))),
    ...patch,
  };
  return { services: all, rendered };
}

const singer = (id: string, patch: Partial<SingerTrack>, session = leadState(recording(0.25, `asset-${id}`))): SingerTrack => {
  const track = createSingerTrack(`singer-${id}`, recording(0.25, `asset-${id}`), ALL_FEATURES);
  return { ...track, session: { ...session, render: session.render.kind === 'done' ? { ...session.render, render: { ...session.render.render, renderId: `render-${id}` } } : session.render }, ...patch };
};

function inputs(patch: Partial<ExportSourceInputs> = {}): ExportSourceInputs {
  return {
    lead: { assetId: 'asset-1', renderId: 'render-1', sampleRate: RATE },
    mix: NEW_MIX,
    leadMuteSpans: [],
    singers: [],
    markers: [],
    harmonies: [],
    step: () => {},
    setMix: () => {},
    ...patch,
  };
}

const round = (buffer: { numberOfChannels: number; getChannelData: (c: number) => Float32Array } | null) =>
  buffer && Array.from({ length: buffer.numberOfChannels }, (_, c) => Array.from(buffer.getChannelData(c), (v) => Number(v.toFixed(4))));

const LEAD_AUDIO = { 'asset-1': [[0.1, 0.2, 0.3]], 'render-1': [[0.4, 0.5, 0.6]] };

describe('gatherExportSources with singers', () => {
  it('lays the lead and every unmuted singer on the song time line, panned and levelled, muted ones only lengthening it', async () => {
    const a = singer('a', { offsetSeconds: 0.25 });
    const b = singer('b', { offsetSeconds: -0.125, levelDb: 20 * Math.log10(0.5), pan: 1 });
    const muted = singer('c', { offsetSeconds: 0.5, mute: true });
    const { services: s } = services({
      ...LEAD_AUDIO,
      'render-a': [[1, 1]],
      'render-b': [[0.5, 0.5], [0.25, 0.25]],
    });
    const { sources } = await gatherExportSources(defaultExportChoice, inputs({ singers: [a, b, muted] }), s);
    // The song runs to the muted singer's end at 0.75 s: six frames.
    expect(round(sources.vocal)).toEqual([[0.4, 0.5, 0.6, 0, 0, 0]]);
    expect(round(sources.singers)).toEqual([
      [0, 0, 0.7071, 0.7071, 0, 0],
      [0.125, 0, 0.7071, 0.7071, 0, 0],
    ]);
    expect(sources.singerPeak).toBeCloseTo(1 + 0.5 * 0.5, 6);
  });

  it('takes a never-analysed singer, and every singer of an original export, from the recording', async () => {
    const recorded = sessionReducer({ ...initialSessionState, capabilities: ALL_FEATURES }, { type: 'import/succeeded', audio: recording(0.25, 'asset-n') });
    const tracks = [singer('n', {}, recorded), singer('a', {})];
    const audio = { ...LEAD_AUDIO, 'asset-n': [[0.2, 0.2]], 'asset-a': [[0.1, 0.1]], 'render-a': [[0.9, 0.9]] };
    const corrected = await gatherExportSources(defaultExportChoice, inputs({ singers: tracks }), services(audio).services);
    const original = await gatherExportSources({ ...defaultExportChoice, vocal: 'original' }, inputs({ singers: tracks }), services(audio).services);
    expect(corrected.sources.singerPeak).toBeCloseTo(0.2 + 0.9, 6);
    expect(original.sources.singerPeak).toBeCloseTo(0.2 + 0.1, 6);
  });
});

describe('gatherExportSources with plugin chains', () => {
  const vocalChain = chain({ pre: [slot('v1')] });
  const withEffects: ExportChoice = { ...defaultExportChoice, effects: true };

  const state = JSON.stringify({ classId: 'class-v1', component: 'AA==', controller: '' });

  it('has the core apply a plain vocal chain to its stored render, with the live plugin settings saved into the mix', async () => {
    let mix: MixState = { ...NEW_MIX, chain: vocalChain };
    const { services: s } = services(LEAD_AUDIO, { snapshotChain: async (target) => (target === 'vocal' ? { v1: state } : null) });
    const { sources } = await gatherExportSources(withEffects, inputs({ mix, setMix: (change) => (mix = change(mix)) }), s);
    expect(s.chainAudio).toHaveBeenCalledWith('render-1', expect.objectContaining({ pre: [expect.objectContaining({ state })] }));
    expect(round(sources.vocal)).toEqual([[0.5, 0.5, 0.5]]);
    expect(mix.chain?.pre[0].state).toBe(state);
  });

  it.each([
    ['effects not chosen', defaultExportChoice, { chain: vocalChain }],
    ['the chain bypassed', withEffects, { chain: vocalChain, chainBypassed: { vocal: true } }],
    ['every slot bypassed', withEffects, { chain: chain({ pre: [slot('v1', { bypass: true })] }) }],
  ] as const)('leaves the vocal dry with %s', async (_, choice, patch) => {
    const { services: s } = services(LEAD_AUDIO);
    const { sources } = await gatherExportSources(choice, inputs({ mix: { ...NEW_MIX, ...patch } }), s);
    expect(round(sources.vocal)).toEqual([[0.4, 0.5, 0.6]]);
    expect(s.chainAudio).not.toHaveBeenCalled();
    expect(s.chainRender).not.toHaveBeenCalled();
  });

  it('renders the vocal chain in the page once the lead is on the song time line, and each singer chain with its key', async () => {
    const a = singer('a', {});
    const mix: MixState = { ...NEW_MIX, chain: vocalChain, vocalChains: { [a.id]: chain({ pre: [slot('s1', { sidechain: true })], sidechainSource: 'vocal' }) } };
    const steps: string[] = [];
    const { services: s, rendered } = services({ ...LEAD_AUDIO, 'render-a': [[1, 1]] });
    const { sources } = await gatherExportSources(withEffects, inputs({ mix, singers: [a], step: (label) => steps.push(label) }), s);
    expect(steps).toEqual(['Loading and aligning audio…', `Rendering ${a.name} effects…`, 'Rendering vocal chain…']);
    expect(rendered.map((r) => [r.spec.pre[0].classId, r.key])).toEqual([
      ['class-s1', true],
      ['class-v1', false],
    ]);
    expect(s.chainAudio).not.toHaveBeenCalled();
    // The singer's rendered quarter-level channels join the bus at its gain of 1.
    expect(round(sources.singers)).toEqual([[0.25, 0.25, 0.25], [0.25, 0.25, 0.25]]);
  });
});

describe('gatherExportSources with harmony voices', () => {
  it('adds each voice after the vocal chain, through its own chain and then the bus chain', async () => {
    const voice: HarmonyVoice = { id: 'h1', name: 'Third above', steps: 2, levelDb: 0, pan: 0, mute: false, solo: false, offSections: [], chain: chain({ pre: [slot('h')] }) };
    const mix: MixState = { ...NEW_MIX, harmonies: [voice], harmonyChain: chain({ pre: [slot('bus')] }) };
    const steps: string[] = [];
    const { services: s, rendered } = services(LEAD_AUDIO);
    const harmonies = [{ id: 'h1', samples: Float32Array.of(1, 1, 1), pan: 0, gain: 1 }];
    const { sources } = await gatherExportSources({ ...defaultExportChoice, effects: true }, inputs({ mix, harmonies, step: (label) => steps.push(label) }), s);
    expect(steps).toEqual(['Loading and aligning audio…', 'Rendering 1 harmony voices…', 'Rendering harmony bus chain…']);
    expect(rendered.map((r) => r.spec.pre[0].classId)).toEqual(['class-h', 'class-bus']);
    // The bus chain answers quarter-level stereo, laid on the dry lead in both channels.
    expect(round(sources.vocal)).toEqual([[0.65, 0.75, 0.85], [0.65, 0.75, 0.85]]);
    // The peak counts the voices on the lead, before their chains.
    expect(sources.vocalPeak).toBeCloseTo(0.6 + Math.SQRT1_2, 6);
  });

  it('leaves the voices out of an export of the original vocal', async () => {
    const harmonies = [{ id: 'h1', samples: Float32Array.of(1, 1, 1), pan: 0, gain: 1 }];
    const { sources } = await gatherExportSources({ ...defaultExportChoice, vocal: 'original' }, inputs({ harmonies }), services(LEAD_AUDIO).services);
    expect(round(sources.vocal)).toEqual([[0.1, 0.2, 0.3]]);
  });
});

describe('renderMasterChain', () => {
  it('keys the master chain by the vocal cut to the range, with sections counted from the range start', async () => {
    const master = chain({ pre: [slot('m1', { sidechain: true })], sidechainSource: 'vocal' });
    const calls: { key: Uint8Array | undefined; spec: ChainSpec }[] = [];
    const context = { decodeAudioData: async () => fakeAudio([[0.3, 0.3], [0.3, 0.3]]) } as unknown as OfflineAudioContext;
    const mixed = { channels: [Float32Array.of(1, 1), Float32Array.of(1, 1)], sampleRate: RATE };
    const keys = { vocal: [Float32Array.of(0, 1, 2, 3)], backing: null, levels: [1, 0.15] as [number, number] };
    const out = await renderMasterChain(master, mixed, keys, { startSeconds: 0.125, endSeconds: 0.375 }, [], {
      chainRender: async (spec, _audio, key) => {
        calls.push({ spec, key });
        return new ArrayBuffer(0);
      },
      offlineMix: { offlineContext: () => context, workletUrl: '' },
    });
    expect(calls).toHaveLength(1);
    expect(calls[0].key).toEqual(encodeFloatWav([Float32Array.of(1, 2)], RATE));
    expect(out.channels.map((c) => Array.from(c, (v) => Number(v.toFixed(2))))).toEqual([[0.3, 0.3], [0.3, 0.3]]);
  });
});

import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { AudioMetadata, CorrectedAudio, ImplementedFeatures, PitchAnalysis } from '../../domain/audio';
import type { MixState } from '../../domain/mixState';
import type { PluginChain } from '../../domain/pluginChain';
import { canUndo, initialSettings, sessionReducer, type VocalSettings } from '../../domain/session';
import { render } from '../../testing/render';
import { createSingerTrack, MAX_SINGERS, type SingerTrack } from '../../vocal/singerTrack';
import { useAddSingerTrack, type AddSingerTrack } from './addSingerTrack';
import { tuneThenHear } from './FrameSingers';
import { SingerRows } from './SingerRows';
import { decodeKey, describeSingers, SingerAudioCache, type SingerAudioDeps } from './singerAudio';
import { fitToSong, panChannels } from './singerPlacement';
import { withoutGoneChains, type FrameSingers } from './useFrameSingers';
import { useSingerTracks, type SingerBackend, type SingerTracks } from './useSingerTracks';

// The rows' own behaviour is under test, not the singer's panels inside them.
vi.mock('../../vocal/SingerTrackPanel', () => ({ SingerTrackPanel: () => null }));

const CAPABILITIES: ImplementedFeatures = { import: true, analysis: true, tuning: true, playback: true, export: false };
const cancelled = { code: 'cancelled', message: 'Cancelled.', operation: 'import_vocal_track' };
const broken = (operation: string) => ({ code: 'invalid_input', message: 'That file is not a WAV.', operation });

const recording = (assetId: string, sampleRateHz = 48000): AudioMetadata => ({
  assetId,
  fileName: `${assetId}.wav`,
  format: 'wav',
  durationSeconds: 10,
  sampleRateHz,
  channels: 1,
  bitDepth: 16,
});

const ANALYSIS = { analysisId: 'an-1', notes: [], keyCandidates: [] } as unknown as PitchAnalysis;

function singer(id: string, patch: Partial<SingerTrack> = {}): SingerTrack {
  return { ...createSingerTrack(id, recording(`asset-${id}`), CAPABILITIES), ...patch };
}

function rendered(track: SingerTrack, renderId: string): SingerTrack {
  const render = { renderId, assetId: `asset-${track.id}` } as CorrectedAudio;
  const session = sessionReducer(sessionReducer(track.session, { type: 'render/started' }), { type: 'render/succeeded', render });
  return { ...track, session };
}

function analysed(track: SingerTrack, settings?: VocalSettings): SingerTrack {
  let session = sessionReducer(track.session, { type: 'analyse/succeeded', analysis: ANALYSIS });
  if (settings) session = { ...session, settings };
  return { ...track, session };
}

describe('placing a recording on the song', () => {
  const rate = 10;
  const tenSeconds = Float32Array.from({ length: 100 }, (_, i) => i + 1);
  const secondsOf = (out: Float32Array, from: number, to: number) => Array.from(out.subarray(from * rate, to * rate));
  it.each([
    ['at -2 s holds seconds 2 to 10 at 0 to 8 s', -2, [0, 8], [2, 10]],
    ['at 5 s holds seconds 0 to 7 at 5 to 12 s', 5, [5, 12], [0, 7]],
  ])('a 10 s recording in 12 s %s', (_name, offset, [at, until], [from, to]) => {
    const [out] = fitToSong([tenSeconds], rate, 12, offset);
    expect(out.length).toBe(120);
    expect(secondsOf(out, at, until)).toEqual(Array.from(tenSeconds.subarray(from * rate, to * rate)));
    const silent = [...secondsOf(out, 0, at), ...secondsOf(out, until, 12)];
    expect(silent.every((v) => v === 0)).toBe(true);
  });

  it('gives empty channels for a song of no length', () => {
    expect(fitToSong([tenSeconds, tenSeconds], rate, 0, 0).map((c) => c.length)).toEqual([0, 0]);
  });

  it.each([
    ['a mono channel at the centre', [[1]], 0, 2, [Math.SQRT1_2 * 2, Math.SQRT1_2 * 2]],
    ['a mono channel hard left', [[1]], -1, 1, [1, 0]],
    ['a stereo pair at pan 1 keeps the right', [[1], [0.5]], 1, 1, [0, 0.5]],
    ['a stereo pair at the centre is untouched', [[1], [0.5]], 0, 0.5, [0.5, 0.25]],
  ])('%s', (_name, channels, pan, level, [left, right]) => {
    const [l, r] = panChannels(channels as number[][], pan, level);
    expect(l[0]).toBeCloseTo(left, 6);
    expect(r[0]).toBeCloseTo(right, 6);
  });
});

/** The core's audio and a context whose decodes and buffers are counted. */
function audioDeps() {
  const fetched: string[] = [];
  const decodedAt: number[] = [];
  const buffer = (channels: number, length: number, sampleRate: number) => {
    const data = Array.from({ length: channels }, () => new Float32Array(length));
    return {
      numberOfChannels: channels,
      length,
      sampleRate,
      duration: length / sampleRate,
      getChannelData: (c: number) => data[c],
      copyToChannel: (from: Float32Array, c: number) => data[c].set(from),
    };
  };
  const bytes = (name: string) => new TextEncoder().encode(name).buffer as ArrayBuffer;
  const deps: SingerAudioDeps = {
    originalAudio: vi.fn(async (assetId: string) => (fetched.push(assetId), bytes(assetId))),
    correctedAudio: vi.fn(async (renderId: string) => (fetched.push(renderId), bytes(renderId))),
    createContext: (rate: number) =>
      ({
        decodeAudioData: async () => {
          decodedAt.push(rate);
          // Two seconds at the context's rate, whatever the recording's own rate.
          const decoded = buffer(1, 2 * rate, rate);
          decoded.getChannelData(0).fill(0.25);
          return decoded;
        },
        createBuffer: buffer,
      }) as never,
  };
  return { deps, fetched, decodedAt };
}

describe('the singers’ audio', () => {
  const tracks = [singer('a'), rendered(singer('b'), 'render-b'), singer('c')];
  const always = () => true;

  it.each([
    ['an unrendered singer by its recording', 'original', 'a', '44100:asset-a'],
    ['a rendered singer, played original, by its recording', 'original', 'b', '44100:asset-b'],
    ['a rendered singer, played corrected, by its render', 'corrected', 'b', '44100:render-b'],
    ['an unrendered singer, played corrected, by its recording', 'corrected', 'c', '44100:asset-c'],
  ] as const)('caches %s', (_name, source, id, key) => {
    const description = describeSingers(tracks, source).find((d) => d.id === id)!;
    expect(decodeKey(44100, description)).toBe(key);
  });

  it('moving a singer, a longer song or another singer decodes nothing again', async () => {
    const { deps, fetched } = audioDeps();
    const cache = new SingerAudioCache(deps);
    const first = await cache.run(describeSingers(tracks.slice(0, 2), 'original'), 100, 4, always);
    expect(fetched).toEqual(['asset-a', 'asset-b']);
    const moved = [{ ...tracks[0], offsetSeconds: 1 }, tracks[1]];
    const again = await cache.run(describeSingers(moved, 'original'), 100, 6, always);
    expect(fetched).toEqual(['asset-a', 'asset-b']);
    const [before, after] = [first![0].buffer.getChannelData(0), again![0].buffer.getChannelData(0)];
    expect([before.length, after.length]).toEqual([400, 600]);
    expect([before[0], after[99], after[100], after[299], after[300]]).toEqual([0.25, 0, 0.25, 0.25, 0]);
    expect(again![0].peaks).toBe(first![0].peaks);
    await cache.run(describeSingers(moved.slice(1), 'original'), 100, 6, always);
    expect(fetched).toEqual(['asset-a', 'asset-b']);
  });

  it('switching to corrected fetches only the renders; switching back fetches their recordings again', async () => {
    const { deps, fetched } = audioDeps();
    const cache = new SingerAudioCache(deps);
    await cache.run(describeSingers(tracks, 'original'), 100, 4, always);
    await cache.run(describeSingers(tracks, 'corrected'), 100, 4, always);
    expect(fetched).toEqual(['asset-a', 'asset-b', 'asset-c', 'render-b']);
    await cache.run(describeSingers(tracks, 'original'), 100, 4, always);
    expect(fetched).toEqual(['asset-a', 'asset-b', 'asset-c', 'render-b', 'asset-b']);
  });

  it('decodes a 48 kHz singer into a buffer at the 44.1 kHz lead’s rate', async () => {
    const { deps, decodedAt } = audioDeps();
    const [record] = (await new SingerAudioCache(deps).run(describeSingers([singer('a')], 'original'), 44100, 3, always))!;
    expect(decodedAt).toEqual([44100]);
    expect([record.buffer.sampleRate, record.buffer.length, record.peak]).toEqual([44100, 132300, 0.25]);
  });

  it('a superseded run publishes nothing', async () => {
    const { deps } = audioDeps();
    let current = true;
    const run = new SingerAudioCache(deps).run(describeSingers(tracks, 'original'), 100, 4, () => current);
    current = false;
    expect(await run).toBeNull();
  });
});

describe('the singer chains of the mix', () => {
  const chain = {} as PluginChain;
  const mix: MixState = { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null, vocalChains: { 'singer-a': chain, 'singer-b': chain } };
  it.each([
    ['keeps the mix when every singer stays', ['singer-a', 'singer-b'], 'same'],
    ['drops a gone singer’s chain', ['singer-a'], { 'singer-a': chain }],
    ['drops the map with the last chain', [], undefined],
  ])('%s', (_name, ids, chains) => {
    const next = withoutGoneChains(mix, ids.map((id) => singer(id)));
    if (chains === 'same') expect(next).toBe(mix);
    else expect(next.vocalChains).toEqual(chains);
    if (chains === undefined) expect('vocalChains' in next).toBe(false);
  });
});

function backend(overrides: Partial<SingerBackend> = {}): SingerBackend {
  return {
    importVocalTrack: vi.fn(async ({ id }: { id: string }) => recording(`asset-${id}`)),
    removeVocalTrack: vi.fn(async () => null),
    analyse: vi.fn(async () => ANALYSIS),
    resolveNoteTiming: vi.fn(async ({ settings }) => settings.noteTiming ?? []),
    tune: vi.fn(async () => ({ renderId: 'r1', assetId: 'x' }) as CorrectedAudio),
    ...overrides,
  };
}

/** The hook in a component, with its newest result. */
function mountSingers(api: SingerBackend, operation = { current: false }) {
  const held: { current: SingerTracks | null } = { current: null };
  function Probe() {
    held.current = useSingerTracks(operation, api);
    return null;
  }
  render(<Probe />);
  return { held: held as { current: SingerTracks }, operation };
}

describe('the singers’ operations', () => {
  it('adds a singer with the lead’s capabilities and key, and clears the flag', async () => {
    const api = backend();
    const { held, operation } = mountSingers(api);
    const lead = { ...initialSettings, keyOverride: { tonic: 'A', scale: 'minor' } } as VocalSettings;
    let id: string | null = null;
    await act(async () => {
      id = await held.current.importTrack('/songs/alto.wav', CAPABILITIES, lead);
    });
    expect(id).toMatch(/^singer-/);
    expect(api.importVocalTrack).toHaveBeenCalledWith({ id, sourcePath: '/songs/alto.wav' });
    expect(held.current.tracks.map((t) => [t.id, t.session.settings.keyOverride])).toEqual([[id, lead.keyOverride]]);
    expect([held.current.busy, held.current.error, operation.current]).toEqual([false, null, false]);
  });

  it.each([
    ['the 16th singer is refused before the core is asked', MAX_SINGERS, false],
    ['nothing is added while another operation runs', 0, true],
  ])('%s', async (_name, count, running) => {
    const api = backend();
    const { held } = mountSingers(api, { current: running });
    act(() => held.current.setTracks(Array.from({ length: count }, (_, i) => singer(`s${i}`))));
    let id: string | null = 'unset';
    await act(async () => {
      id = await held.current.importTrack('/x.wav', CAPABILITIES, initialSettings);
    });
    expect(id).toBeNull();
    expect(api.importVocalTrack).not.toHaveBeenCalled();
    expect(held.current.tracks.length).toBe(count);
  });

  it.each([
    ['a cancelled import records no failure', cancelled, null],
    ['a failed import says why', broken('import_vocal_track'), 'That file is not a WAV.'],
  ])('%s', async (_name, failure, error) => {
    const { held, operation } = mountSingers(backend({ importVocalTrack: vi.fn(async () => Promise.reject(failure)) }));
    await act(async () => {
      expect(await held.current.importTrack('/x.wav', CAPABILITIES, initialSettings)).toBeNull();
    });
    expect([held.current.tracks.length, held.current.error, held.current.busy, operation.current]).toEqual([0, error, false, false]);
  });

  it.each([
    ['a cancelled analysis is recorded as cancelled', { ...cancelled, operation: 'analyse_audio' }, 'none'],
    ['a failed analysis stays in the singer’s state', broken('analyse_audio'), 'error'],
  ])('%s', async (_name, failure, kind) => {
    const { held } = mountSingers(backend({ analyse: vi.fn(async () => Promise.reject(failure)) }));
    act(() => held.current.setTracks([singer('a')]));
    await act(() => held.current.analyse('a'));
    expect(held.current.tracks[0].session.analysis.kind).toBe(kind);
    expect(held.current.error).toBeNull();
  });

  it('an apply with timing edits that already fit still adds one undo step', async () => {
    const api = backend();
    const { held } = mountSingers(api);
    const settings = { ...initialSettings, noteTiming: [{ noteId: 'n1', offsetSeconds: 0.05 }] };
    act(() => held.current.setTracks([analysed(singer('a'), settings)]));
    expect(canUndo(held.current.tracks[0].session)).toBe(false);
    await act(() => held.current.tune('a'));
    const session = held.current.tracks[0].session;
    expect(session.history.past.length).toBe(1);
    expect(session.render.kind).toBe('done');
    expect(api.tune).toHaveBeenCalledWith({ analysisId: 'an-1', settings: session.settings });
  });

  it('a cancelled apply is recorded as cancelled, not as a failure', async () => {
    const { held } = mountSingers(backend({ tune: vi.fn(async () => Promise.reject({ ...cancelled, operation: 'tune_audio' })) }));
    act(() => held.current.setTracks([analysed(singer('a'))]));
    await act(() => held.current.tune('a'));
    expect(held.current.tracks[0].session.render.kind).toBe('cancelled');
  });

  it.each([
    ['an apply that ran plays the song corrected, though it failed', false, vi.fn(async () => Promise.reject(broken('tune_audio'))), ['review/source']],
    ['an apply refused while another operation runs leaves the song’s source alone', true, vi.fn(async () => ({ renderId: 'r1' }) as CorrectedAudio), []],
  ])('%s', async (_name, running, tune, lead) => {
    const { held, operation } = mountSingers(backend({ tune }));
    act(() => held.current.setTracks([analysed(singer('a'))]));
    operation.current = running;
    const dispatchLead = vi.fn();
    await act(() => tuneThenHear({ singers: { singers: held.current } as FrameSingers, dispatchLead })('a'));
    expect(dispatchLead.mock.calls.map(([action]) => action.type)).toEqual(lead);
    expect(tune).toHaveBeenCalledTimes(running ? 0 : 1);
  });

  it('a failed removal keeps the singer and says why; a removal drops it', async () => {
    const failing = vi.fn(async () => Promise.reject(broken('remove_vocal_track')));
    const api = backend({ removeVocalTrack: failing });
    const { held } = mountSingers(api);
    act(() => held.current.setTracks([singer('a'), singer('b')]));
    await act(() => held.current.remove('a'));
    expect([held.current.tracks.length, held.current.error]).toEqual([2, 'That file is not a WAV.']);
    failing.mockImplementation(async () => null as never);
    await act(() => held.current.remove('a'));
    expect([held.current.tracks.map((t) => t.id), held.current.error]).toEqual([['b'], null]);
  });
});

describe('adding a singer from the screen', () => {
  function mountAdd(pick: () => Promise<string | null>, importTrack = vi.fn(async () => 'singer-new')) {
    const frame = vi.fn();
    const pause = vi.fn();
    const setEdited = vi.fn();
    const lead = sessionReducer({ ...createSingerTrack('x', recording('lead'), CAPABILITIES).session }, { type: 'capabilities', implemented: CAPABILITIES });
    const held: { current: AddSingerTrack | null } = { current: null };
    function Probe() {
      held.current = useAddSingerTrack({ lead, importTrack, operation: { current: false }, frame, pause, setEdited, pickVocalFile: pick });
      return null;
    }
    render(<Probe />);
    return { add: held.current!, frame, pause, setEdited, importTrack, lead };
  }

  it('pauses, imports the chosen file with the lead’s settings and edits the new singer', async () => {
    const { add, frame, pause, setEdited, importTrack, lead } = mountAdd(async () => '/songs/alto.wav');
    await act(() => add());
    expect(pause).toHaveBeenCalled();
    expect(importTrack).toHaveBeenCalledWith('/songs/alto.wav', CAPABILITIES, lead.settings);
    expect(setEdited).toHaveBeenCalledWith('singer-new');
    expect(frame.mock.calls.map(([action]) => action)).toEqual([
      { type: 'blocking', on: true },
      { type: 'blocking', on: false },
      { type: 'workspace', view: 'piano' },
    ]);
  });

  it('a failed dialog says why in the session error and imports nothing', async () => {
    const { add, frame, importTrack } = mountAdd(() => Promise.reject(broken('pick')));
    await act(() => add());
    expect(frame).toHaveBeenCalledWith({ type: 'session-error', text: 'That file is not a WAV.' });
    expect(importTrack).not.toHaveBeenCalled();
  });

  it('a typed path is imported as it stands, without the file dialog', async () => {
    const pick = vi.fn();
    const { add, frame, pause, setEdited, importTrack, lead } = mountAdd(pick);
    await act(() => add('/songs/tenor.wav'));
    expect(pick).not.toHaveBeenCalled();
    expect(pause).toHaveBeenCalled();
    expect(importTrack).toHaveBeenCalledWith('/songs/tenor.wav', CAPABILITIES, lead.settings);
    expect(setEdited).toHaveBeenCalledWith('singer-new');
    expect(frame.mock.calls.map(([action]) => action)).toEqual([{ type: 'workspace', view: 'piano' }]);
  });
});

describe('the singers’ rows', () => {
  const mix = { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null };
  const rows = (count: number, canAdd: boolean, vocals = [] as { id: string; name: string; mute: boolean; solo: boolean }[]) => {
    const tracks = Array.from({ length: count }, (_, i) => singer(`s${i}`));
    const handlers = { onAdd: vi.fn(), onAddPath: vi.fn(), onChange: vi.fn(), onAction: vi.fn(), onAnalyse: vi.fn(), onTune: vi.fn(), onCancel: vi.fn(), onEditNotes: vi.fn(), onRemove: vi.fn() };
    const host = render(<SingerRows tracks={tracks} mix={{ ...mix, vocals }} hasInstrumental={false} locked={false} canAdd={canAdd} {...handlers} />);
    const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text)!;
    return { host, add: button('Add vocal track…'), byPath: button('Add vocal by path…'), handlers };
  };

  it.each([
    ['with room and a lead', 14, true, false],
    ['at 15 singers', 15, true, true],
    ['when the frame refuses', 0, false, true],
  ])('“Add vocal track…” and “Add vocal by path…” %s are disabled: %s', (_name, count, canAdd, disabled) => {
    const { add, byPath } = rows(count, canAdd);
    expect([add.disabled, byPath.disabled]).toEqual([disabled, disabled]);
  });

  it('“Add vocal by path…” asks for a typed path, not the file dialog', () => {
    const { byPath, handlers } = rows(1, true);
    act(() => byPath.click());
    expect(handlers.onAddPath).toHaveBeenCalledTimes(1);
    expect(handlers.onAdd).not.toHaveBeenCalled();
  });

  it('shows which singers the mix plays, and flips a singer’s solo', () => {
    const { host, handlers } = rows(2, true, [{ id: 's0', name: 's0', mute: false, solo: false }, { id: 's1', name: 's1', mute: false, solo: true }]);
    expect([...host.querySelectorAll('.singer-row')].map((row) => (row as HTMLElement).dataset.audible)).toEqual(['false', 'true']);
    act(() => (host.querySelector('[aria-label="Solo asset-s0"]') as HTMLButtonElement).click());
    expect(handlers.onChange).toHaveBeenCalledWith('s0', { solo: true });
  });
});

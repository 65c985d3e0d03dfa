import { act, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { MixCallbacks, MixHandle, PlaybackDeps, PlaybackInputs } from '../audio/playbackTransport';
import { mixHandle, standInContext } from '../testing/playbackStandIns';
import { render } from '../testing/render';
import { usePlaybackEngine, type PlaybackEngine } from './usePlaybackEngine';

const inputs = (durationSeconds: number): PlaybackInputs => ({
  renderId: null,
  source: 'original',
  enabled: true,
  loop: null,
  mix: { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null, durationSeconds },
  grid: { bpm: 120, phaseSeconds: 0 },
  noteGain: { renderId: null, base: [], desired: [], ids: [] },
  voices: [],
  leadMuteSpans: [],
  markers: [],
});

function harness(deps: PlaybackDeps, patch: Partial<PlaybackInputs> = {}) {
  const hook: { current: PlaybackEngine; renders: number } = { current: null!, renders: 0 };
  let setAsset!: (value: [string | null, number]) => void;
  function Harness() {
    const [[assetId, duration], set] = useState<[string | null, number]>(['asset-1', 3]);
    setAsset = set;
    hook.current = usePlaybackEngine(assetId, { ...inputs(duration), ...patch }, deps);
    hook.renders += 1;
    return null;
  }
  render(<Harness />);
  return { hook, load: (assetId: string | null, duration = 3) => act(() => setAsset([assetId, duration])) };
}

describe('usePlaybackEngine', () => {
  it('loads a recording into a player of its own and starts over for each recording and length', async () => {
    const handles: MixHandle[] = [];
    const deps: PlaybackDeps = {
      originalAudio: vi.fn(async () => new ArrayBuffer(8)),
      correctedAudio: vi.fn(),
      startMix: vi.fn(async () => {
        handles.push(mixHandle());
        return handles[handles.length - 1];
      }),
      createContext: standInContext,
    };
    const { hook, load } = harness(deps);
    await vi.waitFor(() => expect(hook.current.ready).toBe(true));
    expect(hook.current).toMatchObject({ loadedAssetId: 'asset-1', originalReady: true, mixReady: true, pluginReady: true, error: null });
    expect(hook.current.currentPosition()).toBe(0);

    act(() => hook.current.setSpeed(0.5));
    expect(hook.current.speed).toBe(0.5);
    load('asset-1', 4);
    expect(hook.current.ready).toBe(false);
    expect(handles[0].close).toHaveBeenCalled();
    await vi.waitFor(() => expect(hook.current.ready).toBe(true));
    expect(hook.current.speed).toBe(0.5);

    load(null);
    expect(hook.current).toMatchObject({ ready: false, loadedAssetId: null, playing: false, position: 0 });
    expect(handles[1].close).toHaveBeenCalled();
  });

  it('on the corrected side play waits for the original too: its arrival would stop a play begun without it', async () => {
    let arrive!: (bytes: ArrayBuffer) => void;
    const deps: PlaybackDeps = {
      originalAudio: () => new Promise((resolve) => (arrive = resolve)),
      correctedAudio: async () => new ArrayBuffer(8),
      startMix: async () => mixHandle(),
      createContext: standInContext,
    };
    const { hook } = harness(deps, { renderId: 'render-1', source: 'corrected' });
    await vi.waitFor(() => expect(hook.current).toMatchObject({ correctedReady: true, mixReady: true }));
    expect(hook.current.ready).toBe(false);
    act(() => arrive(new ArrayBuffer(8)));
    await vi.waitFor(() => expect(hook.current.ready).toBe(true));
    // Without the original a seek was lost too.
    act(() => hook.current.seek(1));
    expect(hook.current.position).toBe(1);
  });

  it('a meters report that changes nothing renders nothing', async () => {
    let callbacks!: MixCallbacks;
    const deps: PlaybackDeps = {
      originalAudio: async () => new ArrayBuffer(8),
      correctedAudio: vi.fn(),
      startMix: async (_context, given) => {
        callbacks = given;
        return mixHandle();
      },
      createContext: standInContext,
    };
    const { hook } = harness(deps);
    await vi.waitFor(() => expect(hook.current.ready).toBe(true));
    const meters = () => ({ compressionDb: 1.5, spaceDb: 0, limitingDb: 0, spaceBands: [{ hz: 2000, reductionDb: 0.5 }] });
    act(() => callbacks.onMeters(meters()));
    expect(hook.current.mixMeters).toEqual(meters());
    const renders = hook.renders;
    for (let report = 0; report < 10; report += 1) act(() => callbacks.onMeters(meters()));
    // React may call a component once more before it sees that nothing changed.
    expect(hook.renders - renders).toBeLessThanOrEqual(1);
    act(() => callbacks.onMeters({ ...meters(), limitingDb: 0.2 }));
    expect(hook.current.mixMeters?.limitingDb).toBe(0.2);
  });

  it.each([
    ['the mix engine cannot start', { startMix: async () => Promise.reject(new Error('no worklet')) }, 'The live mix engine could not start. Reopen this session to retry.'],
    ['the original cannot be fetched', { originalAudio: async () => Promise.reject(new Error('gone')) }, 'The original WAV could not be prepared for playback.'],
  ])('%s: the error shows and play is not ready', async (_, broken, message) => {
    const deps: PlaybackDeps = {
      originalAudio: async () => new ArrayBuffer(8),
      correctedAudio: vi.fn(),
      startMix: async () => mixHandle(),
      createContext: standInContext,
      ...broken,
    };
    const { hook } = harness(deps);
    await vi.waitFor(() => expect(hook.current.error).toBe(message));
    expect(hook.current.ready).toBe(false);
  });
});

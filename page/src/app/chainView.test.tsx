import { act, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { MixState } from '../domain/mixState';
import { chain, slot } from '../testing/chains';
import { render } from '../testing/render';
import { chainTracks, type ChainTrackInputs } from './chainTracks';
import { useChainView, type ChainView } from './useChainView';
import { INITIAL_MIX } from './playbackDeps';

const voice = { id: 'h1', name: '', steps: -6, levelDb: -6, pan: -0.35, mute: false, solo: false, offSections: [] };
const inputs = (patch: Partial<ChainTrackInputs> = {}): ChainTrackInputs => ({
  mix: INITIAL_MIX,
  reports: {},
  playing: true,
  corrected: true,
  leadFileName: 'take.wav',
  singers: [],
  singerHeard: {},
  voiceReady: () => true,
  ...patch,
});

describe('chainTracks', () => {
  it('gives the four fixed tracks, then each singer, then each harmony voice', () => {
    const tracks = chainTracks(
      inputs({ mix: { ...INITIAL_MIX, harmonies: [voice], chainBypassed: { master: true } }, singers: [{ id: 's1', name: 'Ana' }], singerHeard: { s1: false } }),
    );
    expect(tracks.map((t) => [t.id, t.label, t.color, t.flowing, t.bypassed])).toEqual([
      ['vocal', 'Vocal', 'main', true, false],
      ['harmonies', 'Harmonies', 'violet', true, false],
      ['instrumental', 'Instrumental', 'blue', false, false],
      ['master', 'Master', 'slate', true, true],
      ['singer:s1', 'Ana', 'main', false, false],
      ['harmony:h1', '-6 steps', 'violet', true, false],
    ]);
    expect(tracks[0].output.detail).toBe('Joins the harmony bus, then the mix');
    expect(tracks[1].source.detail).toBe('1 voice, after their own chains');
    expect(tracks[5].source.detail).toBe('-6 steps · 35% L');
    expect(tracks[5].output.detail).toBe('At -6 dB, with the other harmonies');
  });

  it('says the original skips the vocal chain, and nothing flows while stopped', () => {
    const [vocal, , instrumental] = chainTracks(inputs({ corrected: false, playing: false }));
    expect([vocal.source, vocal.output.detail, vocal.flowing]).toEqual([
      { title: 'Original vocal', detail: 'Original playback skips the vocal chain' },
      'Into the mix',
      false,
    ]);
    expect(instrumental.source.detail).toBe('Add an instrumental in Tracks');
  });
});

function mountView(player: Parameters<typeof useChainView>[2], start: MixState) {
  const seen: { view: ChainView; mix: MixState }[] = [];
  function Host() {
    const [mix, setMix] = useState(start);
    seen.push({ view: useChainView(mix, setMix, player), mix });
    return null;
  }
  render(<Host />);
  return () => seen[seen.length - 1];
}

describe('useChainView', () => {
  const start: MixState = { ...INITIAL_MIX, chain: chain({ pre: [slot('a')] }) };
  const state = JSON.stringify({ classId: 'c', component: 'x', controller: 'y' });

  it('stores the state a closed plugin window returns, once per open window', async () => {
    let finish: (text: string) => void = () => {};
    const player = { editChainSlot: vi.fn(() => new Promise<string>((done) => (finish = done))), reloadChain: vi.fn(), setPluginError: vi.fn() };
    const latest = mountView(player, start);
    act(() => latest().view.onOpenEditor('vocal', 'a'));
    act(() => latest().view.onOpenEditor('vocal', 'a'));
    expect(player.editChainSlot).toHaveBeenCalledTimes(1);
    expect([...latest().view.editing]).toEqual(['vocal:a']);
    await act(async () => finish(state));
    expect(latest().mix.chain?.pre[0].state).toBe(state);
    expect(latest().view.editing.size).toBe(0);
  });

  it('reports a failed window as the plugin error and reloads only chains with plugins', async () => {
    const player = { editChainSlot: vi.fn(() => Promise.reject({ code: 'not_implemented', message: 'No windows here.', operation: 'vst3_stream_editor' })), reloadChain: vi.fn(() => Promise.resolve()), setPluginError: vi.fn() };
    const latest = mountView(player, start);
    await act(async () => latest().view.onOpenEditor('vocal', 'a'));
    expect(player.setPluginError.mock.calls).toEqual([[null], ['No windows here.']]);
    act(() => latest().view.onReload());
    expect(player.reloadChain.mock.calls).toEqual([['vocal']]);
  });

  it('applies an edit to a target without a chain as to the empty chain', () => {
    const player = { editChainSlot: vi.fn(), reloadChain: vi.fn(), setPluginError: vi.fn() };
    const latest = mountView(player, INITIAL_MIX);
    act(() => latest().view.onChange('master', (c) => ({ ...c, pre: [slot('m')] })));
    act(() => latest().view.onBypassed('master', true));
    expect(latest().mix.masterChain?.pre.map((s) => s.id)).toEqual(['m']);
    expect(latest().mix.chainBypassed).toEqual({ master: true });
  });
});

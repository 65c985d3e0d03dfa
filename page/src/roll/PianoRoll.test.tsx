import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import '../testing/layoutStubs';
import { countPaints } from '../testing/canvas';
import { render } from '../testing/render';
import type { TrackOverviewInputs } from '../tracks/TrackOverview';
import { PianoRoll, type PianoRollProps } from './PianoRoll';

const overview = (): TrackOverviewInputs => ({
  id: 'song-tracks',
  hasBacking: false,
  backingPeaks: [],
  backingDuration: 0,
  backingOffset: 0,
  backingLevel: 0.15,
  vocalLevel: 1,
  monitoring: { vocalMuted: false, vocalSolo: false, backingMuted: false, backingSolo: false },
  onMonitoring: vi.fn(),
  onVocalLevel: vi.fn(),
  harmonies: [{ id: 'h1', name: 'Third above', mute: false, solo: false, levelDb: -6, peaks: [] }],
  onHarmony: vi.fn(),
});

// jsdom has no 2D context for the plot's canvas.
beforeEach(() => countPaints().restore);

function mountRoll(extra: Partial<PianoRollProps>) {
  return render(
    <PianoRoll
      view={{ kind: 'empty', reason: 'not-run' }}
      editing={{ enabled: true, overrides: [], canUndo: false, canRedo: false }}
      audioDuration={12}
      onSeek={() => undefined}
      {...extra}
    />,
  );
}

const button = (host: HTMLElement, label: string) => host.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);
const disclosure = (host: HTMLElement) => host.querySelector<HTMLElement>('.marker-bar .track-overview-disclosure');

describe('the song tracks over the roll', () => {
  it('without an overview the vocal strip stands alone and no switch is offered', () => {
    const host = mountRoll({ onTracksExpanded: vi.fn() });
    expect(disclosure(host)).toBeNull();
    expect(host.querySelector('.marker-bar [aria-label="Unified vocal waveform"]')).not.toBeNull();
    expect(button(host, 'Song tracks')).toBeNull();
  });

  it('folded as the host says, the switch asks the host to open them', () => {
    const onTracksExpanded = vi.fn();
    const host = mountRoll({ trackOverview: overview(), tracksExpanded: false, onTracksExpanded });
    expect(disclosure(host)?.dataset.expanded).toBe('false');
    const toggle = button(host, 'Song tracks')!;
    expect([toggle.getAttribute('aria-pressed'), toggle.getAttribute('aria-controls'), toggle.title]).toEqual(['false', 'song-tracks', 'Show song tracks']);
    act(() => toggle.click());
    expect(onTracksExpanded).toHaveBeenCalledWith(true);
  });

  it('open unless told otherwise, its controls reach the host with the roll window as its time line', () => {
    const tracks = overview();
    const host = mountRoll({ trackOverview: tracks });
    expect(disclosure(host)?.dataset.expanded).toBe('true');
    // Without the host's switch the roll offers none.
    expect(button(host, 'Song tracks')).toBeNull();
    act(() => button(host, 'Mute vocal')!.click());
    act(() => button(host, 'Solo Third above')!.click());
    expect(tracks.onMonitoring).toHaveBeenCalledWith({ vocalMuted: true });
    expect(tracks.onHarmony).toHaveBeenCalledWith('h1', { solo: true });
    expect(host.querySelector('#song-tracks [aria-label="Shared song timeline"]')).not.toBeNull();
  });
});

import { describe, expect, it, vi } from 'vitest';
import type { PlaybackDeps, PlaybackInputs } from '../audio/playbackTransport';
import type { PianoView } from '../roll/viewGeometry';
import { leadState, NEW_MIX } from '../testing/sessions';
import { render } from '../testing/render';
import { useFramePlayback } from './useFramePlayback';

const seen: PlaybackInputs[] = [];
vi.mock('./usePlaybackEngine', () => ({
  usePlaybackEngine: (_asset: string | null, inputs: PlaybackInputs) => {
    seen.push(inputs);
    return {};
  },
}));

const view: PianoView = {
  time: null,
  pitch: null,
  original: true,
  corrected: true,
  ruler: 'beats',
  meter: { numerator: 6, denominator: 8 },
  shortBars: [{ bar: 3, numerator: 3, denominator: 8 }],
  barOffsetBeats: 2,
};

function gridFor(pianoView: PianoView | null) {
  const lead = { ...leadState(), settings: { ...leadState().settings, quantization: { enabled: true, bpm: 90, phaseSeconds: 0.5, subdivision: 2, strength: 0.5 } } };
  function Harness() {
    useFramePlayback({ lead, enabled: true, mix: NEW_MIX, deps: {} as PlaybackDeps, pianoView });
    return null;
  }
  render(<Harness />);
  return seen.at(-1)!.grid;
}

describe('the frame click grid', () => {
  it('follows the piano view: its meter and short bars place the accents and its bar offset moves bar one', () => {
    expect(gridFor(view)).toEqual({
      bpm: 90,
      phaseSeconds: 0.5 + 2 * (60 / 90),
      beatsPerBar: 6,
      meter: { numerator: 6, denominator: 8 },
      shortBars: [{ bar: 3, numerator: 3, denominator: 8 }],
    });
  });

  it('counts four beats from the grid phase without a view', () => {
    expect(gridFor(null)).toEqual({ bpm: 90, phaseSeconds: 0.5, beatsPerBar: 4, meter: null, shortBars: null });
  });
});

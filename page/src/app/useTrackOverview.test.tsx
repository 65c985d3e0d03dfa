import { act, type SetStateAction } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { MixState } from '../domain/mixState';
import type { HarmonyVoiceView } from '../harmony/HarmonyTrackHead';
import { newHarmonyVoice } from '../harmony/harmonyVoice';
import { render, rerender } from '../testing/render';
import type { TrackOverviewInputs } from '../tracks/TrackOverview';
import { INITIAL_MIX } from './playbackDeps';
import { type FrameTrackOverview, useTrackOverview } from './useTrackOverview';

const voice = { ...newHarmonyVoice([], 2, 'h1'), name: 'Third above' };
const peaks = [{ min: -0.5, max: 0.5 }];
const states = (): ReadonlyMap<string, HarmonyVoiceView> => new Map([['h1', { status: 'ready', peaks } as HarmonyVoiceView]]);

function frameOverview(mix: MixState, extra: Partial<FrameTrackOverview> = {}) {
  const seen: TrackOverviewInputs[] = [];
  let current = mix;
  const setMix = (update: SetStateAction<MixState>) => {
    current = typeof update === 'function' ? update(current) : update;
  };
  const inputs = (): FrameTrackOverview => ({
    mix: current,
    setMix,
    leadName: 'take.wav',
    backing: null,
    voiceStates: states(),
    onHarmony: vi.fn(),
    volumeEnabled: true,
    onChoose: vi.fn(),
    onManageTracks: vi.fn(),
    ...extra,
  });
  function Probe(props: { inputs: FrameTrackOverview }) {
    seen.push(useTrackOverview(props.inputs));
    return null;
  }
  render(<Probe inputs={inputs()} />);
  return { seen, mix: () => current, again: () => rerender(<Probe inputs={inputs()} />) };
}

describe("the frame's song tracks", () => {
  it('change the mix itself: monitoring merged, levels linear, and show the voices with their peaks', () => {
    const frame = frameOverview({ ...INITIAL_MIX, harmonies: [voice] });
    const shown = frame.seen[0];
    expect(shown.harmonies).toEqual([{ id: 'h1', name: 'Third above', mute: false, solo: false, levelDb: voice.levelDb, peaks }]);
    expect([shown.vocalName, shown.vocalLevel, shown.backingLevel, shown.hasBacking]).toEqual(['take.wav', 1, 0.15, false]);
    act(() => {
      shown.onMonitoring!({ vocalMuted: true });
      shown.onMonitoring!({ backingSolo: true });
      shown.onVocalLevel!(0.4);
      shown.onBackingLevel!(0.9);
    });
    expect(frame.mix()).toMatchObject({ vocalMuted: true, backingSolo: true, vocalLevel: 0.4, backingLevel: 0.9, harmonies: [voice] });
  });

  it('keep their identity while what they show is the same, so the roll does not render for the frame', () => {
    const frame = frameOverview({ ...INITIAL_MIX, harmonies: [voice] });
    frame.again();
    expect(frame.seen[1]).toBe(frame.seen[0]);
    act(() => frame.seen[1].onVocalLevel!(0.5));
    frame.again();
    expect(frame.seen[2]).not.toBe(frame.seen[1]);
    expect(frame.seen[2].vocalLevel).toBe(0.5);
    expect(frame.seen[2].harmonies).toBe(frame.seen[1].harmonies);
  });
});

// The song's tracks over the lead's piano roll as the frame gives them: the instrumental, the
// lead and the harmony voices of the mix, every change made to the mix itself. The record
// keeps its identity while nothing it shows changes, so the roll does not render for the
// frame's own reasons (the meters, the clock, a voice's render progress).
import { type Dispatch, type SetStateAction, useMemo, useRef } from 'react';
import type { MixState } from '../domain/mixState';
import type { HarmonyVoiceView } from '../harmony/HarmonyTrackHead';
import type { HarmonyPatch } from '../harmony/harmonyEdits';
import type { HarmonyVoice } from '../harmony/harmonyVoice';
import type { PreviewPurpose } from '../importing/previewFormats';
import type { MixMonitoring } from '../mix/audibility';
import type { ShownBackingWaveform, WaveformPeak } from '../roll/audioBuffers';
import type { TrackOverviewInputs } from '../tracks/TrackOverview';
import type { HarmonyChange, OverviewHarmony } from '../tracks/TrackOverviewHeader';

export interface FrameTrackOverview {
  mix: MixState;
  setMix: Dispatch<SetStateAction<MixState>>;
  leadName: string | undefined;
  backing: ShownBackingWaveform | null;
  voiceStates: ReadonlyMap<string, HarmonyVoiceView>;
  onHarmony: (id: string, patch: HarmonyPatch) => void;
  /** A recording is loaded, imports are allowed and no native dialog is open. */
  volumeEnabled: boolean;
  onChoose: (purpose: PreviewPurpose) => void;
  onManageTracks: () => void;
}

const NO_PEAKS: readonly WaveformPeak[] = Object.freeze([]);
const NO_VOICES: readonly HarmonyVoice[] = Object.freeze([]);

/** Each voice as its overview row shows it, with the peaks of its latest render. */
export function overviewHarmonies(
  voices: readonly HarmonyVoice[],
  states: ReadonlyMap<string, HarmonyVoiceView>,
): OverviewHarmony[] {
  return voices.map(({ id, name, mute, solo, levelDb }) => ({ id, name, mute, solo, levelDb, peaks: states.get(id)?.peaks ?? NO_PEAKS }));
}

const sameHarmony = (a: OverviewHarmony, b: OverviewHarmony) =>
  a.id === b.id && a.name === b.name && a.mute === b.mute && a.solo === b.solo && a.levelDb === b.levelDb && a.peaks === b.peaks;

export function useTrackOverview(inputs: FrameTrackOverview): TrackOverviewInputs {
  const { mix, backing } = inputs;
  const latest = useRef(inputs);
  latest.current = inputs;
  const handlers = useMemo(
    () => ({
      onMonitoring: (change: Partial<MixMonitoring>) => latest.current.setMix((was) => ({ ...was, ...change })),
      onVocalLevel: (vocalLevel: number) => latest.current.setMix((was) => ({ ...was, vocalLevel })),
      onBackingLevel: (backingLevel: number) => latest.current.setMix((was) => ({ ...was, backingLevel })),
      onHarmony: (id: string, change: HarmonyChange) => latest.current.onHarmony(id, change),
      onChooseVocal: () => latest.current.onChoose('vocal'),
      onChooseBacking: () => latest.current.onChoose('backing'),
      onManageTracks: () => latest.current.onManageTracks(),
    }),
    [],
  );

  const shown = useRef<OverviewHarmony[]>([]);
  const voices = mix.harmonies ?? NO_VOICES;
  const harmonies = useMemo(() => {
    const next = overviewHarmonies(voices, inputs.voiceStates);
    const was = shown.current;
    if (next.length === was.length && next.every((harmony, i) => sameHarmony(harmony, was[i]))) return was;
    shown.current = next;
    return next;
  }, [voices, inputs.voiceStates]);

  const { vocalMuted = false, vocalSolo = false, backingMuted = false, backingSolo = false } = mix;
  const monitoring = useMemo(
    () => ({ vocalMuted, vocalSolo, backingMuted, backingSolo }),
    [vocalMuted, vocalSolo, backingMuted, backingSolo],
  );
  const hasBacking = mix.backing !== undefined;
  return useMemo(
    () => ({
      id: 'song-tracks',
      ...handlers,
      volumeEnabled: inputs.volumeEnabled,
      hasBacking,
      backingName: mix.backingName ?? undefined,
      backingPeaks: backing?.peaks ?? NO_PEAKS,
      backingDuration: backing?.durationSeconds ?? 0,
      backingOffset: backing?.offsetSeconds ?? mix.offset,
      backingLevel: mix.backingLevel,
      vocalName: inputs.leadName,
      vocalLevel: mix.vocalLevel,
      monitoring,
      harmonies,
    }),
    [handlers, inputs.volumeEnabled, hasBacking, mix.backingName, backing, mix.offset, mix.backingLevel, inputs.leadName, mix.vocalLevel, monitoring, harmonies],
  );
}

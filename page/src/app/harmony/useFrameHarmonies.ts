// What the frame gives the harmony screens: the voice operations, whether voices can be
// made now, the song's key and chords, and the note menu's harmony entries as settings edits.
import { useMemo, type Dispatch, type ReactNode, type RefObject, type SetStateAction } from 'react';
import { hasDesktopShell } from '../../backend/client';
import type { PitchAnalysis } from '../../domain/audio';
import type { MixState } from '../../domain/mixState';
import { currentAudio, currentRender, type SessionState, type VocalSettings } from '../../domain/session';
import { HARMONY_NOTE_GROUP, toggleHarmonyNotes, type HarmonyNoteList } from '../../harmony/harmonyNotes';
import { harmonyKey } from '../../harmony/harmonyVoice';
import { noteMenuHarmony } from '../../harmony/noteMenuHarmony';
import { useHarmonyOperations } from '../../harmony/useHarmonyOperations';
import type { FrameChordLane } from '../useFrameChords';
import type { FrameTracksProps } from './FrameTracks';

export interface FrameHarmonyInputs {
  lead: SessionState;
  analysed: PitchAnalysis | null;
  mix: MixState;
  setMix: Dispatch<SetStateAction<MixState>>;
  operation: RefObject<boolean>;
  chordLane: FrameChordLane | null;
  importRunning: boolean;
  leadBadge: ReactNode;
  leadProblem: string | null;
  onImportHarmonyPath: () => void;
  edit: (settings: VocalSettings, group?: string) => void;
}

type HarmonyTrackProps = Omit<FrameTracksProps, 'leadHeader' | 'instrumentalHeader' | 'singerRows' | 'onEffects' | 'mixEnabled'>;

export function useFrameHarmonies(inputs: FrameHarmonyInputs) {
  const { lead, mix, chordLane } = inputs;
  const chordCount = lead.settings.chords?.length ?? 0;
  const harmonies = useHarmonyOperations({ setMix: inputs.setMix, operation: inputs.operation, hasChords: chordCount > 0 });
  const audio = currentAudio(lead);
  const voices = mix.harmonies ?? [];
  const tracks: HarmonyTrackProps = {
    audio,
    leadBadge: inputs.leadBadge,
    leadProblem: inputs.leadProblem,
    mix,
    setMix: inputs.setMix,
    markers: lead.settings.markers,
    loop: lead.review.loop,
    harmonies,
    harmoniesAvailable: hasDesktopShell() && audio !== null && !inputs.importRunning,
    harmoniesReady: currentRender(lead) !== null,
    songKey: harmonyKey(lead.settings.keyOverride, inputs.analysed?.keyCandidates),
    chordCount,
    chordStatus: chordLane?.status ?? 'idle',
    onDetectChords: () => chordLane?.onDetect?.(),
    onImportHarmonyPath: inputs.onImportHarmonyPath,
  };
  const menu = useMemo(() => noteMenuHarmony(voices, chordCount), [voices, chordCount]);
  const toggle = (list: HarmonyNoteList) => (ids: string[], on: boolean) =>
    inputs.edit(toggleHarmonyNotes(lead.settings, list, ids, on), HARMONY_NOTE_GROUP[list]);
  const noteMenu = {
    harmonyChordNotes: lead.settings.harmonyChordNotes,
    harmonyHoldNotes: lead.settings.harmonyHoldNotes,
    harmonyChordAvailable: menu.chordAvailable,
    harmonyHoldAvailable: menu.holdAvailable,
    onHarmonyChordNotes: toggle('harmonyChordNotes'),
    onHarmonyHoldNotes: toggle('harmonyHoldNotes'),
  };
  return { tracks, noteMenu, importVoice: harmonies.importVoice };
}

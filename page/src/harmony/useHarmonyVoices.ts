// The harmony voices' audio for the frame: what the engine needs from the lead and the mix, the engine
// itself, and what its states mean for playback, export and updates.
import { useMemo } from 'react';
import { baseNoteGainRegions } from '../audio/noteGainRegions';
import type { PlaybackVoice } from '../audio/playbackRecords';
import { hasDesktopShell } from '../backend/client';
import { shiftChords } from '../chords/chordEdits';
import type { MixState } from '../domain/mixState';
import { currentAudio, currentRender, effectiveAnalysis, type SessionState, type SongMarker } from '../domain/session';
import { harmoniesHoldUpdate, exportedHarmonies } from './harmonyReadiness';
import type { HarmonyInputs, LeadScope } from './harmonyKeys';
import { harmonyGain, harmonyKey, type HarmonyVoice } from './harmonyVoice';
import type { PlacedNote } from './regionHints';
import { useHarmonyVoiceEngine } from './useHarmonyVoiceEngine';
import { useRvcConnection } from './useRvcConnection';

const NO_VOICES: readonly HarmonyVoice[] = Object.freeze([]);
const NO_MARKERS: readonly SongMarker[] = Object.freeze([]);
const NO_NOTES: readonly PlacedNote[] = Object.freeze([]);
const NO_IDS: readonly string[] = Object.freeze([]);

export function useHarmonyVoices(lead: SessionState, mix: MixState) {
  const connection = useRvcConnection();
  const desktop = hasDesktopShell();
  const audio = currentAudio(lead);
  const kept = currentRender(lead);
  const analysis = lead.analysis.kind === 'ready' ? lead.analysis.analysis : null;
  const settings = lead.settings;

  const scope = useMemo<LeadScope | null>(
    () => (desktop && audio ? { assetId: audio.assetId, sampleRate: audio.sampleRateHz, length: Math.round(audio.durationSeconds * audio.sampleRateHz) } : null),
    [desktop, audio?.assetId, audio?.sampleRateHz, audio?.durationSeconds],
  );
  const chordNotes = settings.harmonyChordNotes ?? NO_IDS;
  const holdNotes = settings.harmonyHoldNotes ?? NO_IDS;
  const inputs = useMemo<HarmonyInputs | null>(() => {
    if (!scope || !analysis || !kept) return null;
    return {
      analysisId: analysis.analysisId,
      renderId: kept.render.renderId,
      settings: kept.settings,
      key: harmonyKey(kept.settings.keyOverride, analysis.keyCandidates),
      sampleRate: scope.sampleRate,
      chords: shiftChords(settings.chords ?? [], mix.offset),
      chordNotes,
      holdNotes,
    };
  }, [scope, analysis, kept?.render, kept?.settings, settings.chords, mix.offset, chordNotes, holdNotes]);
  const leadNotes = useMemo<readonly PlacedNote[]>(
    () => (analysis && kept ? baseNoteGainRegions(effectiveAnalysis(analysis, kept.settings).notes, kept.settings, kept.render) : NO_NOTES),
    [analysis, kept?.render, kept?.settings],
  );
  const voices = mix.harmonies ?? NO_VOICES;
  const markers = settings.markers ?? NO_MARKERS;
  const states = useHarmonyVoiceEngine({ inputs, voices, leadNotes, markers, scope, model: connection.model });

  const playbackVoices = useMemo<PlaybackVoice[]>(
    () =>
      voices.map((voice, i) => {
        const state = states[i];
        return { id: voice.id, buffer: state?.buffer ?? null, gain: harmonyGain(voice), pan: voice.pan, peak: state?.peak ?? 0 };
      }),
    [voices, states],
  );
  const stateMap = useMemo(() => new Map(states.map((state) => [state.id, state])), [states]);
  return {
    connection,
    voices,
    states,
    /** Each voice's state by id, as the tracks page reads it. */
    stateMap,
    playbackVoices,
    /** The unmuted voices to export, or the refusal. */
    exportCheck: () => exportedHarmonies(voices, states),
    holdsUpdate: harmoniesHoldUpdate(voices, states, { inputs: inputs !== null, scope: scope !== null }),
  };
}

export type HarmonyVoices = ReturnType<typeof useHarmonyVoices>;

// The frame's player: the lead's recording, kept render, side, loop and note gains, the
// song's mix and grid, turned into the player's inputs at every render.
import { useMemo } from 'react';
import type { PlaybackDeps, PlaybackInputs } from '../audio/playbackTransport';
import type { NoteGain } from '../domain/audio';
import type { MixState } from '../domain/mixState';
import type { SingerVoice } from '../mix/audibility';
import { leadMuteSpans, type TimeSpan } from '../audio/leadMuteSpans';
import { currentAudio, currentRender, effectiveAnalysis, type SessionState } from '../domain/session';
import type { SongMarker } from '../domain/session';
import { meterOfView } from '../roll/meter';
import type { PianoView } from '../roll/viewGeometry';
import { bakedGainRegions, clickGrid, noteGainInput } from './playbackInputs';
import { usePlaybackEngine, type PlaybackEngine } from './usePlaybackEngine';

const NO_VOICES: PlaybackInputs['voices'] = Object.freeze([]);
const NO_MARKERS: readonly SongMarker[] = Object.freeze([]);
const NO_SECTIONS: readonly string[] = Object.freeze([]);

export interface FramePlaybackInputs {
  lead: SessionState;
  /** The transport may run: no blocking step or dialog is open. */
  enabled: boolean;
  mix: MixState;
  deps: PlaybackDeps;
  /** The singers' voices, their mute and solo, and the song's length they make. */
  singers?: { voices: PlaybackInputs['voices']; vocals: readonly SingerVoice[]; songSeconds: number };
  /** A volume drag's live gains, heard before they are stored. */
  volumePreview?: readonly NoteGain[] | null;
  /** The lead's piano view: its meter, short bars and bar offset place the click's accents. */
  pianoView?: PianoView | null;
  /** The harmony voices, which come before the singers' tracks. */
  harmonies?: PlaybackInputs['voices'];
}

/** The player, and the spans in which the lead is silent, which the export applies too. */
export type FramePlayback = PlaybackEngine & { leadMuteSpans: readonly TimeSpan[] };

export function useFramePlayback({
  lead,
  enabled,
  mix,
  deps,
  singers,
  volumePreview = null,
  pianoView = null,
  harmonies = NO_VOICES,
}: FramePlaybackInputs): FramePlayback {
  const audio = currentAudio(lead);
  const kept = currentRender(lead);
  const analysis = lead.analysis.kind === 'ready' ? (lead.analysis.folded ?? lead.analysis.analysis) : null;
  const renderId = kept?.render.renderId ?? null;
  const sampleRate = audio?.sampleRateHz;
  const durationSeconds = audio?.durationSeconds ?? 0;

  const effective = useMemo(() => (analysis ? effectiveAnalysis(analysis, lead.settings).notes : null), [analysis, lead.settings.noteSplits, lead.settings.noteMerges]);
  const base = useMemo(() => bakedGainRegions(analysis, kept, sampleRate), [analysis, kept?.render, kept?.settings, sampleRate]);
  const ids = useMemo(() => (effective ? effective.map((note) => note.id) : NO_SECTIONS), [effective]);
  const noteGain = useMemo(
    () => noteGainInput(renderId, base, lead.settings, ids, volumePreview),
    [renderId, base, lead.settings.noteGain, ids, volumePreview],
  );
  const quantization = lead.settings.quantization;
  const meter = pianoView ? meterOfView(pianoView) : null;
  const shortBars = pianoView?.shortBars ?? null;
  const barOffset = pianoView?.barOffsetBeats ?? 0;
  const grid = useMemo(
    () => clickGrid(quantization, meter, shortBars, barOffset),
    [quantization?.bpm, quantization?.phaseSeconds, meter?.numerator, meter?.denominator, shortBars, barOffset],
  );
  const markers = lead.settings.markers ?? NO_MARKERS;
  const offSections = mix.leadOffSections ?? NO_SECTIONS;
  // The baked regions carry where the render placed its notes; without a render, the notes.
  const muteSpans = useMemo(
    () => leadMuteSpans(base.length > 0 ? base : (effective ?? []), markers, offSections, durationSeconds),
    [base, effective, markers, offSections, durationSeconds],
  );
  const vocals = singers?.vocals;
  const songSeconds = singers?.songSeconds ?? durationSeconds;
  const songMix = useMemo(() => ({ ...mix, vocals, durationSeconds: songSeconds }), [mix, vocals, songSeconds]);
  const singerVoices = singers?.voices ?? NO_VOICES;
  const voices = useMemo(() => (harmonies.length > 0 ? [...harmonies, ...singerVoices] : singerVoices), [harmonies, singerVoices]);

  const engine = usePlaybackEngine(
    audio?.assetId ?? null,
    {
      renderId,
      source: kept ? lead.review.source : 'original',
      enabled,
      loop: lead.review.loop,
      mix: songMix,
      grid,
      noteGain,
      voices,
      leadMuteSpans: muteSpans,
      markers,
    },
    deps,
  );
  return { ...engine, leadMuteSpans: muteSpans };
}

// The singers as the frame holds them: the list and its operations, the edited vocal, the
// song's length, the singers' audio and the voices they add to the player's mix.
import { useCallback, useEffect, useMemo, useState, type RefObject } from 'react';
import type { PlaybackVoice } from '../../audio/playbackTransport';
import type { MixState } from '../../domain/mixState';
import { dbToGain } from '../../domain/pluginChain';
import { currentAudio, currentRender, type SessionAction, type SessionState } from '../../domain/session';
import type { TransportView } from '../../domain/sessionView';
import type { SingerVoice } from '../../mix/audibility';
import { songLength, type SingerTrack } from '../../vocal/singerTrack';
import type { PlaySource, SingerAudioDeps, SingerBuffer } from './singerAudio';
import { useLoopBound } from '../loopBound';
import { useSingerAudio, type SingerAudio } from './useSingerAudio';
import { useSingerTracks, type SingerBackend, type SingerTracks } from './useSingerTracks';

export interface FrameSingers {
  singers: SingerTracks;
  /** The singer edited in the piano roll; null for the lead, and when that singer is gone. */
  edited: SingerTrack | null;
  setEdited: (id: string | null) => void;
  songSeconds: number;
  /** The lead or any singer has a kept render. */
  hasCorrected: boolean;
  /** What the whole song plays: the lead's choice once anything has a render. */
  playSource: PlaySource;
  audio: SingerAudio;
  /** Play may start: the singers' audio is neither loading nor failed. */
  audioReady: boolean;
  voices: readonly PlaybackVoice[];
  /** Mute and solo of each singer, for the mix's audibility, and its name for the chain texts. */
  vocals: readonly SingerVoice[];
  /**
   * A new lead, edited from now on: a new recording, for which the core has dropped every
   * singer, or an opened session with its own singers.
   */
  leadReplaced: (tracks?: readonly SingerTrack[]) => void;
}

export interface FrameSingersInputs {
  lead: SessionState;
  /** The lead's reducer: its loop stays within the song as singers move or leave. */
  dispatchLead: (action: SessionAction) => void;
  operation: RefObject<boolean>;
  onMix: (change: (mix: MixState) => MixState) => void;
  backend?: SingerBackend;
  audioDeps?: SingerAudioDeps;
}

/** The singers' voices in track order: a singer without a decoded buffer waits silent. */
export function singerVoices(tracks: readonly SingerTrack[], buffers: readonly SingerBuffer[]): PlaybackVoice[] {
  const byId = new Map(buffers.map((record) => [record.id, record]));
  return tracks.map((track) => {
    const decoded = byId.get(track.id);
    return { id: track.id, buffer: decoded?.buffer ?? null, gain: dbToGain(track.levelDb), pan: track.pan, peak: decoded?.peak ?? 0, vocal: true };
  });
}

/** The transport of the whole song: its length, and corrections of the lead or of any singer. */
export function songTransport(transport: TransportView, singers: FrameSingers): TransportView {
  return { ...transport, durationSeconds: singers.songSeconds, hasCorrected: singers.hasCorrected, source: singers.playSource };
}

/** The mix without the chains of singers that are gone; the same mix when none was dropped. */
export function withoutGoneChains(mix: MixState, tracks: readonly SingerTrack[]): MixState {
  const chains = mix.vocalChains;
  if (!chains) return mix;
  const ids = new Set(tracks.map((track) => track.id));
  const kept = Object.entries(chains).filter(([id]) => ids.has(id));
  if (kept.length === Object.keys(chains).length) return mix;
  const { vocalChains: _gone, ...rest } = mix;
  return kept.length > 0 ? { ...rest, vocalChains: Object.fromEntries(kept) } : rest;
}

export function useFrameSingers({ lead, dispatchLead, operation, onMix, backend, audioDeps }: FrameSingersInputs): FrameSingers {
  const singers = useSingerTracks(operation, backend);
  const { tracks, setTracks } = singers;
  const [editedId, setEdited] = useState<string | null>(null);
  const edited = tracks.find((track) => track.id === editedId) ?? null;

  const audio = currentAudio(lead);
  const songSeconds = songLength(audio?.durationSeconds ?? 0, tracks);
  const hasCorrected = currentRender(lead) !== undefined || tracks.some((track) => currentRender(track.session) !== undefined);
  const source: PlaySource = hasCorrected ? lead.review.source : 'original';
  const singerAudio = useSingerAudio(tracks, audio?.sampleRateHz, songSeconds, source, audioDeps);

  const voices = useMemo(() => singerVoices(tracks, singerAudio.buffers), [tracks, singerAudio.buffers]);
  const vocals = useMemo(() => tracks.map(({ id, mute, solo, name }) => ({ id, mute, solo, name })), [tracks]);

  useEffect(() => onMix((mix) => withoutGoneChains(mix, tracks)), [tracks, onMix]);
  useLoopBound(lead.review.loop, songSeconds, dispatchLead);

  const leadReplaced = useCallback(
    (next: readonly SingerTrack[] = []) => {
      setTracks(next);
      setEdited(null);
    },
    [setTracks],
  );

  return {
    singers,
    edited,
    setEdited,
    songSeconds,
    hasCorrected,
    playSource: source,
    audio: singerAudio,
    audioReady: !singerAudio.loading && singerAudio.error === null,
    voices,
    vocals,
    leadReplaced,
  };
}

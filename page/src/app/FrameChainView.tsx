// The frame's "Chain" view: the chain editor given every track of the song, the player's
// reports and plugin error, and the frame's handlers for edits, windows and reloads.
import { useMemo, type Dispatch, type SetStateAction } from 'react';
import { hasDesktopShell } from '../backend/client';
import { ChainEditor } from '../chain/ChainEditor';
import type { MixState } from '../domain/mixState';
import type { SongMarker } from '../domain/session';
import { mixVoices, trackAudibility } from '../mix/audibility';
import { chainTracks } from './chainTracks';
import type { FrameSingers } from './singers/useFrameSingers';
import { useChainView } from './useChainView';
import type { PlaybackEngine } from './usePlaybackEngine';

export interface FrameChainViewProps {
  mix: MixState;
  setMix: Dispatch<SetStateAction<MixState>>;
  playback: PlaybackEngine;
  singers: FrameSingers;
  leadFileName: string | null;
  markers: readonly SongMarker[] | undefined;
  /** The track whose effects the user asked for elsewhere; "vocal" until then. */
  requestedTrack: string;
  /** Whether a harmony voice has audio to pass through its chain. */
  voiceReady: (id: string) => boolean;
}

const NO_MARKERS: readonly SongMarker[] = [];

export function FrameChainView({ mix, setMix, playback, singers, leadFileName, markers, requestedTrack, voiceReady }: FrameChainViewProps) {
  const view = useChainView(mix, setMix, playback);
  const tracks = useMemo(() => {
    const heard = trackAudibility(mix, mix.backing !== undefined, mixVoices({ ...mix, vocals: singers.vocals })).voices;
    return chainTracks({
      mix,
      reports: playback.chainReports,
      playing: playback.playing,
      corrected: singers.playSource === 'corrected',
      leadFileName,
      singers: singers.singers.tracks,
      singerHeard: heard,
      voiceReady,
    });
  }, [mix, playback.chainReports, playback.playing, singers.playSource, singers.vocals, singers.singers.tracks, leadFileName, voiceReady]);
  return (
    <ChainEditor
      requestedTrack={requestedTrack}
      tracks={tracks}
      available={hasDesktopShell() && playback.mixReady}
      error={playback.pluginError}
      markers={markers ?? NO_MARKERS}
      {...view}
    />
  );
}

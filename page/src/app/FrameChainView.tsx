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
}

const NO_MARKERS: readonly SongMarker[] = [];
// No harmony voice is rendered in this build, so none has audio passing through its chain.
const voiceReady = () => false;

export function FrameChainView({ mix, setMix, playback, singers, leadFileName, markers }: FrameChainViewProps) {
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
  }, [mix, playback.chainReports, playback.playing, singers.playSource, singers.vocals, singers.singers.tracks, leadFileName]);
  return (
    <ChainEditor
      requestedTrack="vocal"
      tracks={tracks}
      available={hasDesktopShell() && playback.mixReady}
      error={playback.pluginError}
      markers={markers ?? NO_MARKERS}
      {...view}
    />
  );
}

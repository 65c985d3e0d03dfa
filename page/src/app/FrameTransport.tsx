// The transport bar as the frame wires it: the player's state and operations, the lead's
// side and loop through its reducer, the click's switch and level in the mix.
import type { PlaybackEngine } from './usePlaybackEngine';
import type { PlaybackMix } from '../audio/playbackTransport';
import type { SessionAction, SessionState } from '../domain/session';
import type { TransportView } from '../domain/sessionView';
import { TransportBar } from '../transport/TransportBar';

type FrameMix = Omit<PlaybackMix, 'durationSeconds'>;

export interface FrameTransportProps {
  view: TransportView;
  playback: PlaybackEngine;
  dispatch: (action: SessionAction) => void;
  loop: SessionState['review']['loop'];
  mix: FrameMix;
  onMix: (change: (mix: FrameMix) => FrameMix) => void;
}

export function FrameTransport({ view, playback, dispatch, loop, mix, onMix }: FrameTransportProps) {
  const duration = view.durationSeconds ?? 0;
  return (
    <TransportBar
      view={{ ...view, playing: playback.playing, positionSeconds: playback.position }}
      speed={playback.speed}
      onSpeed={playback.setSpeed}
      metronome={mix.metronome === true}
      metronomeLevel={mix.metronomeLevel}
      onMetronome={(on) => onMix((was) => ({ ...was, metronome: on }))}
      onMetronomeLevel={(level) => onMix((was) => ({ ...was, metronomeLevel: level }))}
      playReady={playback.ready}
      onPlayPause={playback.playPause}
      onStop={playback.stop}
      onRewind={playback.stop}
      onSource={(source) => dispatch({ type: 'review/source', source })}
      onLoop={() => dispatch({ type: 'review/loop', loop: loop ? null : duration > 0 ? { startSeconds: 0, endSeconds: duration } : null })}
      currentPosition={playback.currentPosition}
      loopRange={loop}
      onLoopRange={(range) => dispatch({ type: 'review/loop', loop: range })}
    />
  );
}

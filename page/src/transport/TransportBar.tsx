// The toolbar under the workspace: play, stop, return to start, the clock, the A/B choice of
// the vocal heard, speed, metronome and loop. It holds no playback state of its own.
import { useEffect, useRef } from 'react';
import type { TransportView } from '../domain/sessionView';
import { Button, LevelMeter, shortcutBlocked } from '../ui';
import { LoopControls, type LoopRange } from './LoopControls';
import { MetronomeControls } from './MetronomeControls';
import { SpeedControl } from './SpeedControl';
import { TransportClock } from './TransportClock';
import { transportKeyAction } from './transportKeys';

export interface TransportBarProps {
  view: TransportView;
  speed?: number;
  onSpeed?: (speed: number) => void;
  metronome?: boolean;
  metronomeLevel?: number;
  onMetronome?: (on: boolean) => void;
  onMetronomeLevel?: (level: number) => void;
  playReady?: boolean;
  onPlayPause: () => void;
  onStop: () => void;
  onRewind: () => void;
  onSource: (source: TransportView['source']) => void;
  onLoop: () => void;
  currentPosition: () => number;
  loopRange?: LoopRange | null;
  onLoopRange?: (range: LoopRange) => void;
}

export function TransportBar(props: TransportBarProps) {
  const { view, speed = 1, metronome = false, metronomeLevel = 0.4, playReady = true } = props;
  const disabled = !view.enabled;
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    if (disabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (shortcutBlocked(event)) return;
      const { view: now, playReady: ready = true, onPlayPause, onStop, onRewind, onLoop, onSource } = latest.current;
      const action = transportKeyAction(event.key, now);
      if (!action) return;
      // Space also keeps the page from scrolling when play is not ready.
      event.preventDefault();
      if (action.kind === 'playPause') {
        if (ready) onPlayPause();
      } else if (action.kind === 'stop') onStop();
      else if (action.kind === 'rewind') onRewind();
      else if (action.kind === 'loop') onLoop();
      else onSource(action.source);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [disabled]);

  return (
    <div className="transport" role="toolbar" aria-label="Transport">
      <div className="transport-group">
        <Button variant="ghost" icon="rewind" aria-label="Return to start" title="Return to start (Home)" disabled={disabled} onClick={props.onRewind} />
        <Button
          variant="primary"
          icon={view.playing ? 'pause' : 'play'}
          aria-label={view.playing ? 'Pause' : 'Play'}
          title="Play / pause (Space)"
          disabled={disabled || !playReady}
          onClick={props.onPlayPause}
        />
        <Button variant="ghost" icon="stop" aria-label="Stop" title="Stop (Return)" disabled={disabled} onClick={props.onStop} />
      </div>
      <TransportClock
        playing={view.playing}
        positionSeconds={view.positionSeconds}
        durationSeconds={view.durationSeconds}
        currentPosition={props.currentPosition}
      />
      <div className="transport-group transport-listen" role="group" aria-label="Listen to">
        <Button
          variant="ghost"
          aria-pressed={view.source === 'original'}
          title="Original (A)"
          disabled={disabled}
          onClick={() => props.onSource('original')}
        >
          <kbd>A</kbd> Original
        </Button>
        <Button
          variant="ghost"
          aria-pressed={view.source === 'corrected'}
          title="Corrected (B)"
          disabled={disabled || !view.hasCorrected}
          onClick={() => props.onSource('corrected')}
        >
          <kbd>B</kbd> Corrected
        </Button>
      </div>
      {props.onSpeed ? <SpeedControl speed={speed} disabled={disabled} onSpeed={props.onSpeed} /> : null}
      {props.onMetronome ? (
        <MetronomeControls
          on={metronome}
          level={metronomeLevel}
          disabled={disabled}
          onMetronome={props.onMetronome}
          onMetronomeLevel={props.onMetronomeLevel}
        />
      ) : null}
      <LoopControls
        loop={view.loop}
        disabled={disabled}
        durationSeconds={view.durationSeconds}
        onLoop={props.onLoop}
        loopRange={props.loopRange ?? null}
        onLoopRange={props.onLoopRange}
      />
      <LevelMeter left={null} right={null} />
    </div>
  );
}

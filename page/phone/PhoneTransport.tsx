import { Button, formatClock } from '../src/ui';
import { RangeInput } from '../src/ui/RangeInput';

interface PhoneTransportProps {
  enabled: boolean;
  source: 'original' | 'corrected';
  hasCorrected: boolean;
  hasLoop: boolean;
  loopOn: boolean;
  playing: boolean;
  position: number;
  duration: number;
  onSource: (source: 'original' | 'corrected') => void;
  onLoop: () => void;
  onSeek: (seconds: number) => void;
  onPlayPause: () => void;
}

export function PhoneTransport(props: PhoneTransportProps) {
  const off = !props.enabled;
  return (
    <footer className="phone-transport">
      <div className="phone-row">
        <Button aria-pressed={props.source === 'original'} disabled={off} onClick={() => props.onSource('original')}>
          Original
        </Button>
        <Button
          aria-pressed={props.source === 'corrected'}
          disabled={off || !props.hasCorrected}
          onClick={() => props.onSource('corrected')}
        >
          Corrected
        </Button>
        <Button aria-pressed={props.loopOn && props.hasLoop} disabled={off || !props.hasLoop} onClick={props.onLoop}>
          Loop
        </Button>
      </div>
      <RangeInput
        aria-label="Playback position"
        min={0}
        max={props.duration}
        step={0.01}
        value={Math.min(props.position, props.duration)}
        disabled={off}
        onValue={props.onSeek}
      />
      <div className="phone-row">
        <Button disabled={off} onClick={() => props.onSeek(0)}>
          Start
        </Button>
        <Button variant="primary" disabled={off} onClick={props.onPlayPause}>
          {props.playing ? 'Pause' : 'Play'}
        </Button>
        <span className="phone-clock">
          {formatClock(props.position)} / {formatClock(props.duration)}
        </span>
      </div>
    </footer>
  );
}

// The rows around the plot that change how it is viewed: the ruler's mode with the meter and
// the tempo and grid it reads, and the navigation row of the view options.
import { Button, formatClock } from '../ui';
import { MeterControls } from './MeterControls';
import { barAtSeconds } from './meter';
import type { RollView } from './useRollView';
import { beatSubdivisions, centreTimeWindow, clampTimeWindow } from './viewGeometry';

export interface RulerModeControlsProps {
  rollView: RollView;
  bpm: number;
  /** Whether the bpm is the song's own beat grid rather than the default. */
  hasBeatGrid: boolean;
  origin: number;
  position: number;
  currentPosition?: () => number;
}

export function RulerModeControls({ rollView, bpm, hasBeatGrid, origin, position, currentPosition }: RulerModeControlsProps) {
  const beats = rollView.ruler === 'beats';
  const denominator = barAtSeconds(position, bpm, origin, rollView.meter).meter.denominator;
  const grid = beatSubdivisions(rollView.time.span, bpm, rollView.plotWidth, denominator) * denominator;
  return (
    <div className="ruler-mode" role="group" aria-label="Timeline ruler">
      <Button variant="ghost" aria-pressed={!beats} onClick={() => rollView.setRuler('time')}>
        Time
      </Button>
      <Button variant="ghost" aria-pressed={beats} onClick={() => rollView.setRuler('beats')}>
        Bars &amp; beats
      </Button>
      {beats ? (
        <>
          <MeterControls
            meter={rollView.meter.meter}
            shortBars={rollView.meter.shortBars}
            bpm={bpm}
            barOneSeconds={origin}
            position={position}
            currentPosition={currentPosition}
            barOffsetBeats={rollView.barOffset}
            onBarOffset={rollView.setBarOffset}
            onChange={rollView.setMeter}
          />
          <span className="ruler-tempo" title="Tempo in quarter notes per minute">
            ♩ {bpm} BPM{hasBeatGrid ? '' : ' (default)'}
          </span>
          <span className="ruler-grid" title="Grid detail follows horizontal zoom and the bar at the playhead">
            Grid 1/{grid}
          </span>
        </>
      ) : null}
    </div>
  );
}

export interface TimelineNavigationProps {
  rollView: RollView;
  duration: number;
  position: () => number;
}

const STEP_SPANS = 0.75;

export function TimelineNavigation({ rollView, duration, position }: TimelineNavigationProps) {
  const { time } = rollView;
  const end = time.start + time.span;
  const step = (spans: number) => rollView.pan(clampTimeWindow(duration, time.start + spans * time.span, time.span).start);
  return (
    <div className="piano-roll-navigation" role="group" aria-label="Timeline navigation">
      <Button variant="ghost" icon="arrow-left" disabled={time.start <= 0} onClick={() => step(-STEP_SPANS)}>
        Earlier notes
      </Button>
      <output>
        {formatClock(time.start, false)}–{formatClock(end, false)}
      </output>
      <Button variant="ghost" icon="arrow-right" disabled={end >= duration} onClick={() => step(STEP_SPANS)}>
        Later notes
      </Button>
      <Button
        variant="ghost"
        icon="playhead"
        disabled={time.span >= duration}
        onClick={() => rollView.setTime(centreTimeWindow(duration, position(), time.span))}
      >
        At playhead
      </Button>
    </div>
  );
}

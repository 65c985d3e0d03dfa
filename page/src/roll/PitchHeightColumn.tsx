// The column left of the timeline that zooms and moves the band of pitch lanes.
import type { SungNote } from '../domain/audio';
import { Button, noteName } from '../ui';
import {
  MIN_LANES,
  type PitchWindow,
  type TimeWindow,
  clampPitchWindow,
  laneCount,
  zoomPitchWindow,
} from './viewGeometry';

export interface PitchHeightColumnProps {
  bounds: PitchWindow;
  pitch: PitchWindow;
  stored: PitchWindow | null;
  time: TimeWindow;
  notes: readonly SungNote[];
  onPitch: (window: PitchWindow | null) => void;
}

const MOVE_LANES = 3;

/** Zooming in first centres on the median sung pitch of the notes in view. */
function zoomInCentre(props: PitchHeightColumnProps): number | undefined {
  if (props.stored) return undefined;
  const end = props.time.start + props.time.span;
  const pitches = props.notes
    .filter((note) => note.endSeconds > props.time.start && note.startSeconds < end)
    .map((note) => note.measuredMidi)
    .sort((a, b) => a - b);
  return pitches.length > 0 ? pitches[Math.floor(pitches.length / 2)] : undefined;
}

export function PitchHeightColumn(props: PitchHeightColumnProps) {
  const { bounds, pitch, onPitch } = props;
  const lanes = laneCount(pitch);
  return (
    <div className="pitch-height" role="group" aria-label="Vertical pitch zoom">
      <span className="pitch-height-label">Pitch height</span>
      <Button
        variant="ghost"
        icon="zoom-out"
        aria-label="Zoom pitch out"
        title="Show more pitch lanes"
        disabled={lanes >= laneCount(bounds)}
        onClick={() => onPitch(zoomPitchWindow(bounds, pitch, 2))}
      />
      <Button
        variant="ghost"
        icon="zoom-in"
        aria-label="Zoom pitch in"
        title="Enlarge pitch lanes"
        disabled={lanes <= MIN_LANES}
        onClick={() => onPitch(zoomPitchWindow(bounds, pitch, 0.5, zoomInCentre(props)))}
      />
      <Button variant="ghost" icon="fit-pitch" aria-label="Fit pitch" disabled={!props.stored} onClick={() => onPitch(null)} />
      <Button
        variant="ghost"
        icon="arrow-up"
        aria-label="Higher pitch lanes"
        disabled={pitch.high >= bounds.high}
        onClick={() => onPitch(clampPitchWindow(bounds, pitch.low + MOVE_LANES, lanes))}
      />
      <Button
        variant="ghost"
        icon="arrow-down"
        aria-label="Lower pitch lanes"
        disabled={pitch.low <= bounds.low}
        onClick={() => onPitch(clampPitchWindow(bounds, pitch.low - MOVE_LANES, lanes))}
      />
      <output aria-live="polite">
        {noteName(Math.round(pitch.low))}–{noteName(Math.round(pitch.high))}
      </output>
    </div>
  );
}

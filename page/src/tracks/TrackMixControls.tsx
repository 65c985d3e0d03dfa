// The mute, solo and level row that every track shows, in the track overview and the panels.
import { RangeInput } from '../ui/RangeInput';

export interface TrackMixControlsProps {
  name: string;
  enabled: boolean;
  muted: boolean;
  solo: boolean;
  onMute?: () => void;
  onSolo?: () => void;
  level: number;
  min?: number;
  max: number;
  step?: number;
  format: (level: number) => string;
  onLevel?: (level: number) => void;
}

export function TrackMixControls({
  name, enabled, muted, solo, onMute, onSolo, level, min = 0, max, step = 1, format, onLevel,
}: TrackMixControlsProps) {
  const text = format(level);
  return (
    <div className="track-mix">
      <MuteSoloButtons
        muteLabel={`Mute ${name}`}
        muteTitle={`Mute ${name} during playback`}
        soloLabel={`Solo ${name}`}
        soloTitle={`Solo ${name} during playback`}
        muted={muted}
        solo={solo}
        onMute={enabled ? onMute : undefined}
        onSolo={enabled ? onSolo : undefined}
      />
      <LevelRange label={`${name} level`} value={level} min={min} max={max} step={step} text={text} onChange={enabled ? onLevel : undefined} />
    </div>
  );
}

export interface MuteSoloButtonsProps {
  muteLabel: string;
  muteTitle: string;
  soloLabel: string;
  soloTitle: string;
  muted: boolean;
  solo: boolean;
  /** Absent: the button is disabled. */
  onMute?: () => void;
  onSolo?: () => void;
}

export function MuteSoloButtons({ muteLabel, muteTitle, soloLabel, soloTitle, muted, solo, onMute, onSolo }: MuteSoloButtonsProps) {
  return (
    <>
      <button type="button" className="btn btn-default track-toggle track-mute" aria-label={muteLabel} title={muteTitle} aria-pressed={muted} disabled={!onMute} onClick={onMute}>
        M
      </button>
      <button type="button" className="btn btn-default track-toggle track-solo" aria-label={soloLabel} title={soloTitle} aria-pressed={solo} disabled={!onSolo} onClick={onSolo}>
        S
      </button>
    </>
  );
}

export interface LevelRangeProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  text: string;
  /** Absent: the range is disabled. */
  onChange?: (value: number) => void;
}

/** A compact range with its value beside it. */
export function LevelRange({ label, value, min, max, step, text, onChange }: LevelRangeProps) {
  return (
    <span className="track-level">
      <RangeInput aria-label={label} aria-valuetext={text} min={min} max={max} step={step} value={value} disabled={!onChange} onValue={onChange} />
      <output className="track-level-value">{text}</output>
    </span>
  );
}

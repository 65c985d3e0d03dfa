import { Button, Slider, ToolbarMenu } from '../ui';

export interface MetronomeControlsProps {
  on: boolean;
  level: number;
  disabled: boolean;
  onMetronome: (on: boolean) => void;
  onMetronomeLevel?: (level: number) => void;
}

const percent = (level: number) => `${Math.round(level * 100)}%`;

export function MetronomeControls({ on, level, disabled, onMetronome, onMetronomeLevel }: MetronomeControlsProps) {
  return (
    <div className="transport-group" role="group" aria-label="Metronome controls">
      <Button
        variant="ghost"
        icon="metronome"
        aria-label="Metronome"
        aria-pressed={on}
        title="Metronome · Click follows the beat grid; not included in export"
        disabled={disabled}
        onClick={() => onMetronome(!on)}
      />
      {onMetronomeLevel ? (
        <ToolbarMenu icon="volume" iconOnly label="Metronome volume" title={`Metronome volume · ${percent(level)}`} disabled={disabled}>
          <Slider
            id="transport-metronome-level"
            label="Metronome volume"
            value={level}
            min={0}
            max={1}
            step={0.05}
            format={percent}
            onChange={onMetronomeLevel}
          />
        </ToolbarMenu>
      ) : null}
    </div>
  );
}

import { InfoTip, MenuItem, ToolbarMenu } from '../ui';

export const PLAYBACK_SPEEDS = [
  { speed: 1, label: '1× Normal' },
  { speed: 0.75, label: '¾×' },
  { speed: 0.5, label: '½×' },
  { speed: 0.25, label: '¼×' },
] as const;

const speedLabel = (speed: number) => PLAYBACK_SPEEDS.find((option) => option.speed === speed)?.label ?? `${speed}×`;

export function SpeedControl({ speed, disabled, onSpeed }: { speed: number; disabled: boolean; onSpeed: (speed: number) => void }) {
  return (
    <ToolbarMenu
      icon="speed"
      iconOnly
      label="Playback speed"
      title={`Playback speed · ${speedLabel(speed)}`}
      layerLabel="Playback speed options"
      disabled={disabled}
    >
      {PLAYBACK_SPEEDS.map((option) => (
        <MenuItem
          key={option.speed}
          icon={option.speed === speed ? 'check' : undefined}
          aria-pressed={option.speed === speed}
          onClick={() => onSpeed(option.speed)}
        >
          {option.label}
        </MenuItem>
      ))}
      <InfoTip label="About playback speed">
        <p>Slow playback lowers pitch. Vocal, backing and metronome stay together. Edits and export stay at normal speed.</p>
      </InfoTip>
    </ToolbarMenu>
  );
}

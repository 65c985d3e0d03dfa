// The selected row's channel strip: its mix, its pan, its settings and its effects.
import { TrackMixControls, LevelRange } from '../tracks/TrackMixControls';
import { Button } from '../ui';
import { rowChainTarget, type TrackRow } from './trackRow';
import { panText } from './tracksLayout';

export interface ChannelStripProps {
  row: TrackRow;
  onSettings: () => void;
  onEffects?: (target: string) => void;
}

export function ChannelStrip({ row, onSettings, onEffects }: ChannelStripProps) {
  const { pan } = row;
  return (
    <aside className="tracks-strip" aria-label="Selected track">
      <span className="field-label">Selected track</span>
      <strong className="tracks-strip-label">{row.label}</strong>
      {row.mix ? <TrackMixControls name={`Selected ${row.label}`} {...row.mix} /> : null}
      {pan ? (
        <span className="tracks-strip-pan" onDoubleClick={() => row.mix?.enabled !== false && pan.onChange(0)}>
          <LevelRange label={`Selected ${row.label} pan`} value={pan.value} min={-1} max={1} step={0.05} text={panText(pan.value)} onChange={row.mix?.enabled === false ? undefined : pan.onChange} />
        </span>
      ) : null}
      {row.header ? (
        <Button icon="settings" onClick={onSettings}>
          Track settings
        </Button>
      ) : null}
      {onEffects ? (
        <Button icon="chain" onClick={() => onEffects(rowChainTarget(row))}>
          Effects
        </Button>
      ) : null}
    </aside>
  );
}

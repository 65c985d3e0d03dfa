// A row's head: select, number, name and detail, info and problem, mix and settings; or the
// row's full controls while it has no audio yet, where choosing its audio is the next step.
import { TrackMixControls } from '../tracks/TrackMixControls';
import { Button, Icon } from '../ui';
import type { TrackRow } from './trackRow';

export interface TrackRowHeadProps {
  row: TrackRow;
  number: number;
  selected: boolean;
  compact: boolean;
  onSelect: () => void;
  onSettings: () => void;
}

export function TrackRowHead({ row, number, selected, compact, onSelect, onSettings }: TrackRowHeadProps) {
  if (!row.available && row.header) return <div className="tracks-head tracks-head-full">{row.header}</div>;
  return (
    <div className="tracks-head">
      <div className="tracks-head-title">
        <button type="button" className="tracks-select" aria-label={`Select ${row.label}`} aria-pressed={selected} onClick={onSelect}>
          <span className="tracks-number">{String(number).padStart(2, '0')}</span>
          <Icon name={row.kind === 'instrumental' ? 'notes' : 'wave'} size={14} />
          <span className="tracks-label">{row.label}</span>
          {compact ? null : <span className="tracks-detail">{row.detail || row.kind}</span>}
        </button>
        {row.info}
      </div>
      {row.problem ? (
        <p className="tracks-problem">
          <Icon name="warning" size={12} />
          {row.problem}
        </p>
      ) : null}
      {row.mix ? (
        <div className="tracks-head-mix">
          <TrackMixControls name={row.label} {...row.mix} />
          <Button variant="ghost" icon="settings" aria-label={`${row.label} settings`} onClick={onSettings} />
        </div>
      ) : null}
    </div>
  );
}

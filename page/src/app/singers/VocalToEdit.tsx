// The piano-roll workspace's choice of the vocal to edit, shown once a singer exists.
import { SelectField } from '../../ui';
import type { SingerTrack } from '../../vocal/singerTrack';

export const LEAD_CHOICE = 'lead';

export interface VocalToEditProps {
  tracks: readonly SingerTrack[];
  edited: string | null;
  leadFileName: string;
  disabled: boolean;
  onChoose: (id: string | null) => void;
}

export function VocalToEdit({ tracks, edited, leadFileName, disabled, onChoose }: VocalToEditProps) {
  if (tracks.length === 0) return null;
  return (
    <div className="vocal-to-edit">
      <SelectField
        id="vocal-editor-track"
        label="Vocal to edit"
        value={edited ?? LEAD_CHOICE}
        disabled={disabled}
        onChange={(value) => onChoose(value === LEAD_CHOICE ? null : value)}
      >
        <option value={LEAD_CHOICE}>{`Lead vocal · ${leadFileName}`}</option>
        {tracks.map((track) => (
          <option key={track.id} value={track.id}>
            {track.name}
          </option>
        ))}
      </SelectField>
    </div>
  );
}

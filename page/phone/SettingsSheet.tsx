import { PITCH_CLASSES, type PitchClass, type Scale } from '../src/domain/audio';
import type { VocalSettings } from '../src/domain/session';
import { Button } from '../src/ui';
import { RangeInput } from '../src/ui/RangeInput';

export const SETTINGS_HINT =
  'Drag vertically for pitch or horizontally for timing. Direction locks after the first movement. Drag empty space to loop the exact selection. Apply before exporting.';

interface SettingsSheetProps {
  settings: VocalSettings;
  busy: boolean;
  hasRecording: boolean;
  onEdit: (settings: VocalSettings) => void;
  onResetPitch: () => void;
  onResetTiming: () => void;
}

const percent = (fraction: number) => Math.round(fraction * 100);

export function SettingsSheet({ settings, busy, hasRecording, onEdit, onResetPitch, onResetTiming }: SettingsSheetProps) {
  const key = settings.keyOverride ?? null;
  const reduction = settings.vibrato?.reduction ?? 0;
  const setKey = (value: string) =>
    onEdit({
      ...settings,
      keyOverride: value === 'none' ? null : { tonic: value as PitchClass, scale: key?.scale ?? 'major' },
    });
  return (
    <div className="phone-settings">
      <label className="phone-field">
        <span>Key</span>
        <select value={key?.tonic ?? 'none'} disabled={busy} onChange={(event) => setKey(event.currentTarget.value)}>
          <option value="none">Chromatic</option>
          {PITCH_CLASSES.map((tonic) => (
            <option key={tonic} value={tonic}>
              {tonic}
            </option>
          ))}
        </select>
      </label>
      <label className="phone-field">
        <span>Scale</span>
        <select
          value={key?.scale ?? 'major'}
          disabled={busy || !key}
          onChange={(event) => key && onEdit({ ...settings, keyOverride: { ...key, scale: event.currentTarget.value as Scale } })}
        >
          <option value="major">Major</option>
          <option value="minor">Minor</option>
          <option value="chromatic">Chromatic</option>
        </select>
      </label>
      <label className="phone-field">
        <span>Correction · {percent(settings.correctionAmount)}%</span>
        <RangeInput
          min={0}
          max={100}
          value={percent(settings.correctionAmount)}
          disabled={busy}
          onValue={(value) => onEdit({ ...settings, correctionAmount: value / 100 })}
        />
      </label>
      <label className="phone-field">
        <span>Vibrato reduction · {percent(reduction)}%</span>
        <RangeInput
          min={0}
          max={100}
          value={percent(reduction)}
          disabled={busy}
          onValue={(value) => onEdit({ ...settings, vibrato: { reduction: value / 100, limitCents: null } })}
        />
      </label>
      <div className="phone-row">
        <Button disabled={busy || !hasRecording} onClick={onResetPitch}>
          Reset all pitch
        </Button>
        <Button disabled={busy || !hasRecording} onClick={onResetTiming}>
          Reset all timing
        </Button>
      </div>
      <p className="phone-hint">{SETTINGS_HINT}</p>
    </div>
  );
}

// Vibrato reduction and the optional limit, for the vocal as a whole or for one note.
import { useState } from 'react';
import { Reveal } from '../../ui/Reveal';
import { Slider } from '../../ui/Slider';
import { Toggle } from '../../ui/Toggle';
import {
  DEFAULT_VIBRATO_LIMIT_CENTS, VIBRATO_LIMIT, type VibratoValue, limitChange, limitText, limitToggle, reductionChange, reductionText,
} from './vibrato';

export interface VibratoControlsProps {
  id: string;
  value: VibratoValue;
  enabled: boolean;
  /** The group key folds one slider drag into one undo step. */
  onChange: (value: VibratoValue, group?: string) => void;
  individual?: boolean;
}

export function VibratoControls({ id, value, enabled, onChange, individual = false }: VibratoControlsProps) {
  const limited = value.limitCents != null;
  // The hidden limit slider keeps the last limit that was on.
  const [lastLimit, setLastLimit] = useState(value.limitCents ?? DEFAULT_VIBRATO_LIMIT_CENTS);
  if (value.limitCents != null && value.limitCents !== lastLimit) setLastLimit(value.limitCents);
  const emit = ({ value: next, group }: { value: VibratoValue; group?: string }) => onChange(next, group);
  const percent = Math.round(value.reduction * 100);
  return (
    <div className="vibrato-controls" role="group" aria-label={individual ? 'Note vibrato' : 'Vibrato'}>
      <Slider
        id={`${id}-reduction`}
        label={individual ? 'Extra reduction' : 'Vibrato reduction'}
        value={percent}
        min={0}
        max={100}
        format={reductionText}
        disabled={!enabled}
        hint={individual ? 'Adds to the overall vibrato reduction for this note only.' : 'Reduces detected repeating vibrato; smaller values keep more expression.'}
        onChange={(next) => emit(reductionChange(value, next, id))}
      />
      <Toggle
        id={`${id}-limit-on`}
        label={individual ? 'Limit note vibrato' : 'Limit wide vibrato'}
        checked={limited}
        disabled={!enabled}
        onChange={(on) => emit(limitToggle(value, on))}
      />
      <Reveal open={limited}>
        <Slider
          id={`${id}-limit`}
          label="Vibrato limit"
          value={value.limitCents ?? lastLimit}
          {...VIBRATO_LIMIT}
          format={limitText}
          disabled={!enabled || !limited}
          hint="Target distance either side of the moving note centre. Smaller swings are kept; gentle fades may exceed this target at edges."
          onChange={(next) => emit(limitChange(value, next, id))}
        />
      </Reveal>
    </div>
  );
}

import { HelpTip } from './HelpTip';
import { RangeInput } from './RangeInput';

export interface SliderProps {
  id: string;
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  format: (value: number) => string;
  disabled?: boolean;
  hint?: string;
  onChange?: (value: number) => void;
}

export function Slider({ id, label, value, min, max, step = 1, format, disabled = false, hint, onChange }: SliderProps) {
  const text = format(value);
  return (
    <div className="control" data-disabled={String(disabled)}>
      <div className="control-head">
        <label htmlFor={id}>{label}</label>
        <HelpTip label={label} text={hint} />
        <output className="readout" htmlFor={id} aria-live="off">
          {text}
        </output>
      </div>
      <RangeInput
        id={id}
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-valuetext={text}
        onPointerDown={(event) => event.currentTarget.focus()}
        onValue={onChange}
      />
    </div>
  );
}

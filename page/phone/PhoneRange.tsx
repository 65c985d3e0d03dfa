import type { CSSProperties, InputHTMLAttributes } from 'react';
import { rangePercent } from '../src/ui/rangePercent';

interface PhoneRangeProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'onChange' | 'value' | 'min' | 'max'> {
  value: number;
  min: number;
  max: number;
  onValue: (value: number) => void;
}

/** A range input whose track fills up to its value, as the kit's sliders do. */
export function PhoneRange({ value, min, max, onValue, ...rest }: PhoneRangeProps) {
  return (
    <input
      {...rest}
      type="range"
      min={min}
      max={max}
      value={value}
      style={{ '--pct': `${rangePercent(value, min, max)}%` } as CSSProperties}
      onChange={(event) => onValue(Number(event.currentTarget.value))}
    />
  );
}

import type { CSSProperties, InputHTMLAttributes } from 'react';
import { rangePercent } from './rangePercent';

export interface RangeInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'onChange' | 'value' | 'min' | 'max' | 'style'> {
  value: number;
  min: number;
  max: number;
  /** Absent: the input reports nothing (disable it too). */
  onValue?: (value: number) => void;
}

/**
 * Every range input of the page: its track fills up to its value (the style sheets draw the
 * fill at --pct, which a bare input leaves at its default).
 */
export function RangeInput({ value, min, max, onValue, ...rest }: RangeInputProps) {
  return (
    <input
      {...rest}
      type="range"
      min={min}
      max={max}
      value={value}
      style={{ '--pct': `${rangePercent(value, min, max)}%` } as CSSProperties}
      onChange={(event) => onValue?.(Number(event.currentTarget.value))}
    />
  );
}

import type { ReactNode } from 'react';
import { HelpTip } from './HelpTip';

export interface SelectFieldProps {
  id: string;
  label: string;
  value: string;
  disabled?: boolean;
  help?: string;
  onChange?: (value: string) => void;
  children?: ReactNode;
}

export function SelectField({ id, label, value, disabled, help, onChange, children }: SelectFieldProps) {
  return (
    <div className="field">
      <span className="field-label">
        <label htmlFor={id}>{label}</label>
        <HelpTip label={label} text={help} />
      </span>
      <select
        id={id}
        className="select"
        value={value}
        disabled={disabled}
        onChange={(event) => onChange?.(event.currentTarget.value)}
      >
        {children}
      </select>
    </div>
  );
}

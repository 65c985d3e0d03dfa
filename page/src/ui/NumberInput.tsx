import { useState, type InputHTMLAttributes } from 'react';

export interface NumberInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'defaultValue'> {
  /** The stored number, shown whenever the field is not being typed in. */
  value: number;
}

/**
 * A number field that shows what is typed until it is left, while each change still reaches
 * the host at once. Drawn from the stored value alone, the field would jump at the first
 * number met on the way ("1" of "12", "0.2" of "0.25") and drop the keys that follow.
 */
export function NumberInput({ value, onChange, onBlur, ...field }: NumberInputProps) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      {...field}
      type="number"
      value={typed ?? String(value)}
      onChange={(event) => {
        setTyped(event.currentTarget.value);
        onChange?.(event);
      }}
      onBlur={(event) => {
        setTyped(null);
        onBlur?.(event);
      }}
    />
  );
}

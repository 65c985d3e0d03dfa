import type { ReactNode } from 'react';

export interface ChipProps {
  tone?: string;
  children?: ReactNode;
}

export function Chip({ tone = 'neutral', children }: ChipProps) {
  return (
    <span className="chip" data-tone={tone}>
      <span className="chip-dot" aria-hidden="true" />
      {children}
    </span>
  );
}

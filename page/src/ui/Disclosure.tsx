import { useId, useState, type ReactNode } from 'react';
import { Icon } from './Icon';
import { Reveal } from './Reveal';

export interface DisclosureProps {
  summary: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Disclosure({ summary, className, children }: DisclosureProps) {
  const [open, setOpen] = useState(false);
  const id = useId();
  return (
    <div className={className}>
      <button
        type="button"
        className="disclosure-summary"
        aria-expanded={open}
        aria-controls={id}
        onClick={() => setOpen((was) => !was)}
      >
        <Icon name="chevron-down" size={12} />
        {summary}
      </button>
      <Reveal open={open} id={id}>
        {children}
      </Reveal>
    </div>
  );
}

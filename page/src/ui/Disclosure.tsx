import { useId, useState, type ReactNode } from 'react';
import { Icon } from './Icon';
import { Reveal } from './Reveal';

export interface DisclosureProps {
  summary: ReactNode;
  className?: string;
  /** Whether the body starts open; the user can still fold it. */
  initiallyOpen?: boolean;
  children?: ReactNode;
}

export function Disclosure({ summary, className, initiallyOpen = false, children }: DisclosureProps) {
  const [open, setOpen] = useState(initiallyOpen);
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

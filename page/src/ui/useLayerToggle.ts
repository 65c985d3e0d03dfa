import { useCallback, useId, useRef, useState } from 'react';

/** The open flag of a layer toggled by a button, with the button's ARIA and click wiring. */
export function useLayerToggle() {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const id = useId();
  const close = useCallback(() => setOpen(false), []);
  const trigger = {
    'aria-expanded': open,
    'aria-controls': open ? id : undefined,
    onClick: () => setOpen((was) => !was),
  };
  return { open, setOpen, close, anchor, id, trigger };
}

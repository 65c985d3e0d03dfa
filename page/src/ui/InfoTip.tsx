import type { ReactNode } from 'react';
import { FloatingLayer } from './FloatingLayer';
import { Icon } from './Icon';
import { useLayerToggle } from './useLayerToggle';

export interface InfoTipProps {
  label: string;
  align?: 'start' | 'end';
  children?: ReactNode;
}

export function InfoTip({ label, align = 'start', children }: InfoTipProps) {
  const { open, close, anchor, id, trigger } = useLayerToggle();
  return (
    <>
      <button ref={anchor} type="button" className="tip-btn" aria-label={label} {...trigger}>
        <Icon name="info" size={12} />
      </button>
      {open ? (
        <FloatingLayer
          id={id}
          anchorRef={anchor}
          align={align}
          role="note"
          aria-label={label}
          className="tip-pop"
          dismissOnBlur
          onDismiss={close}
        >
          {children}
        </FloatingLayer>
      ) : null}
    </>
  );
}

/** "About <label in lower case>": the label of every kit control's help tip. */
export function aboutLabel(label: string): string {
  return `About ${label.toLowerCase()}`;
}

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { FloatingLayer, Icon } from '../ui';
import { useLayerToggle } from '../ui/useLayerToggle';
import type { RvcInfoState } from './rvcInfoText';

const CLOSE_DELAY_MS = 200;

export interface RvcInfoButtonProps {
  label: string;
  state: RvcInfoState;
  children?: ReactNode;
}

/** The "RVC" button: pointing or focusing shows its popover, a click pins it open. */
export function RvcInfoButton({ label, state, children }: RvcInfoButtonProps) {
  const { open, setOpen, anchor, id } = useLayerToggle();
  const [pinned, setPinned] = useState(false);
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelClose = () => {
    if (closing.current !== null) clearTimeout(closing.current);
    closing.current = null;
  };
  const close = () => {
    cancelClose();
    setPinned(false);
    setOpen(false);
  };
  const closeSoon = () => {
    cancelClose();
    closing.current = setTimeout(() => {
      closing.current = null;
      if (!pinned && document.activeElement !== anchor.current) setOpen(false);
    }, CLOSE_DELAY_MS);
  };
  useEffect(() => cancelClose, []);

  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="rvc-info-btn"
        data-state={state}
        aria-label={label}
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onPointerEnter={(event) => {
          if (event.pointerType === 'touch') return;
          cancelClose();
          setOpen(true);
        }}
        onPointerLeave={closeSoon}
        onFocus={() => setOpen(true)}
        onClick={() => {
          if (pinned) close();
          else {
            cancelClose();
            setPinned(true);
            setOpen(true);
          }
        }}
      >
        <Icon name="wave" size={12} />
        RVC
        <span className="rvc-info-dot" aria-hidden="true" />
      </button>
      {open ? (
        <FloatingLayer
          id={id}
          anchorRef={anchor}
          role="dialog"
          aria-label={label}
          className="tip-pop rvc-info-pop"
          dismissOnBlur
          onDismiss={close}
          onPointerEnter={cancelClose}
        >
          {children}
        </FloatingLayer>
      ) : null}
    </>
  );
}

import { useLayoutEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { cx } from './classNames';
import { animateExit, finishExitAnimations } from './exitAnimation';
import { focusableIn } from './focus';
import { openSurface } from './layers';

export interface ModalProps {
  labelledBy?: string;
  className?: string;
  onClose: () => void;
  children?: ReactNode;
}

/**
 * A modal dialog element, open while mounted. Escape asks the owner to close it (onClose)
 * and never closes it by itself; Tab stays inside.
 */
export function Modal({ labelledBy, className, onClose, children }: ModalProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useLayoutEffect(() => {
    const dialog = ref.current!;
    finishExitAnimations();
    const previous = document.activeElement as HTMLElement | null;
    dialog.showModal();
    // Escape goes through the surface stack, so a popover open inside the dialog takes
    // it first; the stack prevents the key, which keeps the browser from cancelling.
    const surface = openSurface(() => latestClose.current());
    dialog.querySelector<HTMLElement>('[data-dialog-focus]')?.focus({ preventScroll: true });
    return () => {
      surface.close();
      if (dialog.open) {
        animateExit(dialog, true);
        dialog.close();
      }
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, []);

  const trapTab = (event: ReactKeyboardEvent<HTMLDialogElement>) => {
    if (event.key !== 'Tab' || event.defaultPrevented) return;
    const items = focusableIn(event.currentTarget);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <dialog
      ref={ref}
      className={cx('ui-modal', className)}
      aria-labelledby={labelledBy}
      onKeyDown={trapTab}
      onCancel={(event) => event.preventDefault()}
    >
      {children}
    </dialog>
  );
}

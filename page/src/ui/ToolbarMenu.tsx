import { useEffect, type MouseEvent, type ReactNode } from 'react';
import { Button } from './Button';
import { FloatingLayer } from './FloatingLayer';
import { Icon } from './Icon';
import type { IconName } from './icons';
import { useLayerToggle } from './useLayerToggle';

export interface ToolbarMenuProps {
  label: string;
  icon?: IconName;
  align?: 'start' | 'end';
  closeOnAction?: boolean;
  iconOnly?: boolean;
  /** The button's tooltip when it says more than the label (a current value, say). */
  title?: string;
  /** The open layer's name when it differs from the button's. */
  layerLabel?: string;
  /** A disabled menu closes. */
  disabled?: boolean;
  children?: ReactNode;
}

export function ToolbarMenu({
  label,
  icon,
  align = 'start',
  closeOnAction = true,
  iconOnly = false,
  title = label,
  layerLabel = label,
  disabled = false,
  children,
}: ToolbarMenuProps) {
  const { open, setOpen, close, anchor, id, trigger } = useLayerToggle();
  useEffect(() => {
    if (disabled) close();
  }, [disabled, close]);
  const showLabel = !(iconOnly && icon);

  const closeOnItem = (event: MouseEvent<HTMLDivElement>) => {
    if (!closeOnAction) return;
    const button = (event.target as Element).closest('button');
    // A button that opens a layer of its own (an info tip, say) is no menu action.
    if (button && !button.disabled && !button.hasAttribute('aria-expanded') && event.currentTarget.contains(button)) close();
  };

  return (
    <>
      <Button
        ref={anchor}
        variant="ghost"
        icon={icon}
        aria-label={label}
        // No tooltip while the menu is open: WebKitGTK shows it again over the menu at the
        // pointer's next move. An empty title, as an icon-only button falls back to its label.
        title={open ? '' : title}
        disabled={disabled}
        {...trigger}
        onKeyDown={(event) => {
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            setOpen(true);
          }
        }}
      >
        {showLabel ? (
          <>
            {label}
            <Icon name="chevron-down" size={12} className="menu-chevron" />
          </>
        ) : null}
      </Button>
      {open ? (
        <FloatingLayer
          id={id}
          anchorRef={anchor}
          align={align}
          role="group"
          aria-label={layerLabel}
          focus="first"
          dismissOnBlur
          keyboardNavigation
          className="toolbar-menu-content studio-focus"
          onClick={closeOnItem}
          onDismiss={close}
        >
          {children}
        </FloatingLayer>
      ) : null}
    </>
  );
}

import type { MouseEvent, ReactNode } from 'react';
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
  children?: ReactNode;
}

export function ToolbarMenu({ label, icon, align = 'start', closeOnAction = true, iconOnly = false, children }: ToolbarMenuProps) {
  const { open, setOpen, close, anchor, id, trigger } = useLayerToggle();
  const showLabel = !(iconOnly && icon);

  const closeOnItem = (event: MouseEvent<HTMLDivElement>) => {
    if (!closeOnAction) return;
    const button = (event.target as Element).closest('button');
    if (button && !button.disabled && event.currentTarget.contains(button)) close();
  };

  return (
    <>
      <Button
        ref={anchor}
        variant="ghost"
        icon={icon}
        aria-label={label}
        title={label}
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
          aria-label={label}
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

import { Button, type ButtonProps } from './Button';
import { cx } from './classNames';
import { shortcutAria } from './focus';

export interface MenuItemProps extends ButtonProps {
  shortcut?: string;
}

export function MenuItem({ shortcut, className, children, ...rest }: MenuItemProps) {
  return (
    <Button
      variant="ghost"
      {...rest}
      className={cx('menu-item', className)}
      aria-keyshortcuts={shortcut ? shortcutAria(shortcut) : undefined}
    >
      <span className="menu-item-label">{children}</span>
      {shortcut ? <kbd className="menu-item-shortcut">{shortcut}</kbd> : null}
    </Button>
  );
}

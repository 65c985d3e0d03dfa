import type { ButtonHTMLAttributes, Ref } from 'react';
import { cx } from './classNames';
import { Icon } from './Icon';
import type { IconName } from './icons';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: 'default' | 'primary' | 'ghost' | 'danger';
  icon?: IconName;
  size?: 'lg';
  ref?: Ref<HTMLButtonElement>;
}

export function Button({ variant = 'default', icon, size, className, title, children, ...rest }: ButtonProps) {
  const iconOnly = children == null || children === false;
  return (
    <button
      type="button"
      {...rest}
      className={cx('btn', `btn-${variant}`, size === 'lg' && 'btn-lg', iconOnly && 'btn-icon', className)}
      title={title ?? (iconOnly ? rest['aria-label'] : undefined)}
    >
      {icon ? <Icon name={icon} /> : null}
      {children}
    </button>
  );
}

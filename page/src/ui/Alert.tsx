import type { ReactNode } from 'react';
import { Icon } from './Icon';
import type { IconName } from './icons';

export interface AlertProps {
  tone: 'danger' | 'warn' | 'info';
  title?: ReactNode;
  icon?: IconName;
  children?: ReactNode;
}

const TONE_ICONS: Record<AlertProps['tone'], IconName> = { danger: 'error', warn: 'warning', info: 'info' };

export function Alert({ tone, title, icon, children }: AlertProps) {
  return (
    <div className="alert" data-tone={tone} role={tone === 'danger' ? 'alert' : 'note'}>
      <Icon name={icon ?? TONE_ICONS[tone]} />
      <div className="alert-body">
        {title ? <strong className="alert-title">{title}</strong> : null}
        {children}
      </div>
    </div>
  );
}

import { useState } from 'react';
import { Button, type IconName } from '../ui';
import { applyTheme, readTheme, type Theme } from './theme';

const CHOICES: readonly [Theme, string, IconName][] = [
  ['auto', 'Auto', 'monitor'],
  ['light', 'Light', 'sun'],
  ['dark', 'Dark', 'moon'],
];

export function ThemeToggle() {
  const [theme, setTheme] = useState(readTheme);
  return (
    <div className="theme-toggle" role="group" aria-label="Appearance">
      <span className="theme-caption">Theme</span>
      <div className="theme-choices">
        {CHOICES.map(([value, label, icon]) => (
          <Button
            key={value}
            variant="ghost"
            icon={icon}
            aria-pressed={theme === value}
            onClick={() => {
              applyTheme(value);
              setTheme(value);
            }}
          >
            {label}
          </Button>
        ))}
      </div>
    </div>
  );
}

import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { Button } from './Button';
import { confidenceLevel } from './ConfidenceMeter';
import { Icon } from './Icon';
import { ICONS, type IconName } from './icons';
import { levelMeterLabel, meterZone } from './LevelMeter';
import { MenuItem } from './MenuItem';
import { Slider } from './Slider';
import { Toggle } from './Toggle';

describe('Button', () => {
  it.each([
    { name: 'an icon-only button takes its tooltip from its label', props: { icon: 'play' as const, 'aria-label': 'Play' }, classes: 'btn btn-default btn-icon', title: 'Play' },
    { name: 'a labelled button has no tooltip of its own', props: { variant: 'primary' as const, children: 'Apply' }, classes: 'btn btn-primary', title: null },
    { name: 'an explicit title wins', props: { icon: 'stop' as const, 'aria-label': 'Stop', title: 'Stop playback' }, classes: 'btn btn-default btn-icon', title: 'Stop playback' },
    { name: 'size lg and a class name', props: { size: 'lg' as const, className: 'wide', children: 'Go' }, classes: 'btn btn-default btn-lg wide', title: null },
  ])('$name', ({ props, classes, title }) => {
    const button = render(<Button {...props} />).querySelector('button')!;
    expect(button.className).toBe(classes);
    expect(button.getAttribute('title')).toBe(title);
    expect(button.type).toBe('button');
  });
});

describe('Toggle and Slider', () => {
  it('a switch click reports the opposite of checked and reads On or Off', () => {
    const onChange = vi.fn();
    const host = render(<Toggle id="t" label="Preserve formants" checked onChange={onChange} />);
    const toggle = host.querySelector<HTMLButtonElement>('[role="switch"]')!;
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(toggle.textContent).toBe('On');
    act(() => toggle.click());
    expect(onChange).toHaveBeenCalledWith(false);
  });

  it('a slider shows format(value) as readout and value text, with its filled share', () => {
    const host = render(
      <Slider id="s" label="Correction amount" value={0.25} min={0} max={1} step={0.01} format={(v) => `${Math.round(v * 100)}%`} hint="How far." />,
    );
    const input = host.querySelector<HTMLInputElement>('input[type="range"]')!;
    expect(host.querySelector('output.readout')?.textContent).toBe('25%');
    expect(input.getAttribute('aria-valuetext')).toBe('25%');
    expect(input.style.getPropertyValue('--pct')).toBe('25%');
    expect(host.querySelector('.tip-btn')?.getAttribute('aria-label')).toBe('About correction amount');
  });
});

describe('MenuItem and Icon', () => {
  it('a menu item shows its shortcut and announces it with the key names', () => {
    const item = render(<MenuItem shortcut="Shift+Ctrl+Z">Redo</MenuItem>).querySelector('button')!;
    expect(item.getAttribute('aria-keyshortcuts')).toBe('Shift+Control+Z');
    expect(item.querySelector('kbd.menu-item-shortcut')?.textContent).toBe('Shift+Ctrl+Z');
  });

  it('an icon is hidden from assistive technology unless it has a title', () => {
    const host = render(
      <>
        <Icon name="info" />
        <Icon name="warning" size={12} title="Warning" />
      </>,
    );
    const [plain, titled] = host.querySelectorAll('svg');
    expect(plain.getAttribute('aria-hidden')).toBe('true');
    expect(titled.getAttribute('role')).toBe('img');
    expect(titled.querySelector('title')?.textContent).toBe('Warning');
    expect(titled.getAttribute('width')).toBe('12');
  });

  it('has 47 icons, each drawing something', () => {
    const names = Object.keys(ICONS) as IconName[];
    expect(names).toHaveLength(47);
    for (const name of names) {
      const shape = ICONS[name] as { lines?: string[]; solid?: string[] };
      expect((shape.lines?.length ?? 0) + (shape.solid?.length ?? 0), name).toBeGreaterThan(0);
    }
  });
});

describe('meter and confidence levels', () => {
  it('the default 18 segments are 14 ok, 2 hot and 2 peak', () => {
    const zones = Array.from({ length: 18 }, (_, i) => meterZone((i + 1) / 18));
    expect(zones).toEqual([...Array(14).fill('ok'), 'hot', 'hot', 'peak', 'peak']);
  });

  it('names the meter, a null right reading as 0', () => {
    expect(levelMeterLabel(0.954, null)).toBe('Output level L 95%, R 0%');
    expect(levelMeterLabel(null, 0.5)).toBe('Output level meter, inactive');
  });

  it.each([
    [0.75, 'high'],
    [0.45, 'mid'],
    [0.449, 'low'],
  ])('confidence %s is %s', (value, level) => expect(confidenceLevel(value)).toBe(level));
});

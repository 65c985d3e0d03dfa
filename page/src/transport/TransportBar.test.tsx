import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { TransportView } from '../domain/sessionView';
import { render } from '../testing/render';
import { typedLoopRange } from './LoopControls';
import { TransportBar, type TransportBarProps } from './TransportBar';

const view: TransportView = {
  enabled: true,
  playing: false,
  source: 'original',
  hasCorrected: true,
  positionSeconds: 61.5,
  durationSeconds: 125.25,
  loop: false,
};

function bar(overrides: Partial<TransportBarProps> = {}) {
  const props: TransportBarProps = {
    view,
    onPlayPause: vi.fn(),
    onStop: vi.fn(),
    onRewind: vi.fn(),
    onSource: vi.fn(),
    onLoop: vi.fn(),
    currentPosition: () => 0,
    ...overrides,
  };
  const host = render(<TransportBar {...props} />);
  return { host, props };
}

function press(key: string, target: EventTarget = window, init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  act(() => void target.dispatchEvent(event));
  return event;
}

type Callback = 'onPlayPause' | 'onStop' | 'onRewind' | 'onLoop' | 'onSource';

describe('TransportBar keys', () => {
  it.each<[string, Callback, unknown[]]>([
    [' ', 'onPlayPause', []],
    ['Enter', 'onStop', []],
    ['Home', 'onRewind', []],
    ['l', 'onLoop', []],
    ['L', 'onLoop', []],
    ['a', 'onSource', ['original']],
    ['A', 'onSource', ['original']],
    ['b', 'onSource', ['corrected']],
    ['B', 'onSource', ['corrected']],
  ])('%j calls %s', (key, callback, args) => {
    const { props } = bar();
    const event = press(key);
    expect(props[callback]).toHaveBeenCalledExactlyOnceWith(...args);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each<[string, Partial<TransportBarProps>, string, KeyboardEventInit?]>([
    ['B without a corrected render', { view: { ...view, hasCorrected: false } }, 'B'],
    ['Space while play is not ready', { playReady: false }, ' '],
    ['any key while the bar is disabled', { view: { ...view, enabled: false } }, ' '],
    ['Space with a modifier held', {}, ' ', { ctrlKey: true }],
  ])('ignores %s', (_name, overrides, key, init) => {
    const { props } = bar(overrides);
    press(key, window, init);
    for (const callback of ['onPlayPause', 'onStop', 'onRewind', 'onLoop', 'onSource'] as const) {
      expect(props[callback]).not.toHaveBeenCalled();
    }
  });

  it('leaves Space to a text field and Enter to a focused button', () => {
    const { host, props } = bar();
    const field = document.createElement('input');
    host.append(field);
    const space = press(' ', field);
    const enter = press('Enter', host.querySelector('[aria-label="Return to start"]')!);
    expect(props.onPlayPause).not.toHaveBeenCalled();
    expect(props.onStop).not.toHaveBeenCalled();
    expect(space.defaultPrevented).toBe(false);
    expect(enter.defaultPrevented).toBe(false);
  });
});

describe('TransportBar display', () => {
  it.each([
    ['a loaded recording', view, '01:01.500/02:05.250', 'false'],
    ['nothing loaded', { ...view, durationSeconds: null }, '--:--.---/--:--.---', 'true'],
  ])('shows the clock for %s', (_name, shown, text, empty) => {
    const { host } = bar({ view: shown });
    const clock = host.querySelector('[role="timer"]')!;
    expect(clock.getAttribute('aria-label')).toBe('Playback position');
    expect(clock.textContent).toBe(text);
    expect(clock.getAttribute('data-empty')).toBe(empty);
  });

  it('disables B Corrected without a corrected render and marks the source heard', () => {
    const { host } = bar({ view: { ...view, hasCorrected: false } });
    const original = host.querySelector<HTMLButtonElement>('[title="Original (A)"]')!;
    const corrected = host.querySelector<HTMLButtonElement>('[title="Corrected (B)"]')!;
    expect(original.getAttribute('aria-pressed')).toBe('true');
    expect(corrected.disabled).toBe(true);
  });
});

describe('typedLoopRange', () => {
  const range = { startSeconds: 10, endSeconds: 12 };
  it.each<['start' | 'end', number, boolean]>([
    ['start', 11.995, false],
    ['start', 11.98, true],
    ['start', -0.01, false],
    ['start', Number.NaN, false],
    ['end', 10.005, false],
    ['end', 10.02, true],
    ['end', 30, true],
    ['end', 30.01, false],
  ])('a typed %s of %d is accepted: %s', (side, value, accepted) => {
    const next = typedLoopRange(range, side, value, 30);
    expect(next).toEqual(accepted ? { ...range, [side === 'start' ? 'startSeconds' : 'endSeconds']: value } : null);
  });
});

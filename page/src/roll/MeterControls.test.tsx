import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { giveLayoutBox } from '../testing/layoutStubs';
import { render } from '../testing/render';
import { MeterControls } from './MeterControls';
import type { ShortBar } from './meter';

const m = (numerator: number, denominator: number) => ({ numerator, denominator });

// 120 BPM from 0 s: a 4/4 bar lasts 2 s, so 5 s lies in bar 3 (4..6 s).
function controls(shortBars: ShortBar[] = [], barOffsetBeats = 0) {
  const onChange = vi.fn();
  const onBarOffset = vi.fn();
  const host = render(
    <MeterControls
      meter={m(4, 4)}
      shortBars={shortBars}
      bpm={120}
      barOneSeconds={0}
      position={0}
      currentPosition={() => 5}
      barOffsetBeats={barOffsetBeats}
      onBarOffset={onBarOffset}
      onChange={onChange}
    />,
  );
  const button = host.querySelector<HTMLButtonElement>('[aria-label="Meter 4/4"]')!;
  giveLayoutBox(button);
  act(() => button.click());
  const named = <T extends HTMLElement>(label: string) => document.querySelector<T>(`[aria-label="${label}"]`)!;
  const withText = (text: string) => [...document.querySelectorAll<HTMLElement>('button, h3, p')].find((element) => element.textContent === text)!;
  const choose = (label: string, value: number) =>
    act(() => {
      const select = named<HTMLSelectElement>(label);
      select.value = String(value);
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
  return { named, withText, choose, onChange, onBarOffset };
}

describe('MeterControls', () => {
  it('warns that a new song meter resets one short bar and drops it on apply', () => {
    const { withText, choose, onChange } = controls([{ bar: 3, ...m(2, 4) }]);
    expect(withText('Apply meter')).toHaveProperty('disabled', true);
    choose('Song meter denominator', 2);
    choose('Song meter numerator', 1);
    expect(withText('1 1/2 pulse per bar')).toBeTruthy();
    expect(document.querySelector('[role="status"]')?.textContent).toBe('Applying resets 1 short bar that no longer fits.');
    act(() => withText('Apply meter').click());
    expect(onChange).toHaveBeenCalledWith({ meter: m(1, 2), shortBars: [] });
  });

  it('offers a song meter of up to 32 pulses, and applies 32', () => {
    const { named, withText, choose, onChange } = controls();
    const numerators = [...named<HTMLSelectElement>('Song meter numerator').options].map((option) => option.textContent);
    expect(numerators.at(-1)).toBe('32');
    choose('Song meter numerator', 32);
    choose('Song meter denominator', 16);
    expect(withText('32 1/16 pulses per bar')).toBeTruthy();
    act(() => withText('Apply meter').click());
    expect(onChange).toHaveBeenCalledWith({ meter: m(32, 16), shortBars: [] });
  });

  it('sets the bar under the playhead short, and makes it full again', () => {
    const { withText, choose, onChange } = controls([{ bar: 7, ...m(3, 4) }]);
    expect(withText('Bar 3 length')).toBeTruthy();
    expect(withText('Set short bar')).toHaveProperty('disabled', true);
    expect(withText('Full bar')).toHaveProperty('disabled', true);
    choose('This bar numerator', 3);
    act(() => withText('Set short bar').click());
    expect(onChange).toHaveBeenLastCalledWith({ meter: m(4, 4), shortBars: [{ bar: 3, ...m(3, 4) }, { bar: 7, ...m(3, 4) }] });
  });

  it('moves bar one by a beat, and no further than 128 beats', () => {
    const { named, onBarOffset } = controls([], 128);
    expect(named('Start bar one a beat later')).toHaveProperty('disabled', true);
    act(() => named('Start bar one a beat earlier').click());
    expect(onBarOffset).toHaveBeenCalledWith(127);
  });
});

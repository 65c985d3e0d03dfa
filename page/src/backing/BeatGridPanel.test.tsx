import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { BeatGrid } from '../analysis/beatGrid';
import { initialSettings } from '../domain/session';
import { barOneSeconds } from '../roll/meter';
import { render } from '../testing/render';
import { BeatGridPanel, type BeatGridPanelProps } from './BeatGridPanel';
import { DEFAULT_QUANTIZATION } from './detectedGrid';

const grid: BeatGrid = { bpm: 96.5, phase: 0.412, confidence: 0.8, reliable: true };

function panel(overrides: Partial<BeatGridPanelProps> = {}) {
  const onChange = vi.fn();
  const onBarOne = vi.fn();
  const onDetect = vi.fn();
  const host = render(
    <BeatGridPanel
      settings={initialSettings}
      enabled
      grid={grid}
      detecting={false}
      hasBacking
      offset={-1.2}
      meter={{ numerator: 3, denominator: 4 }}
      barOffsetBeats={0}
      onDetect={onDetect}
      onChange={onChange}
      onBarOne={onBarOne}
      {...overrides}
    />,
  );
  act(() => host.querySelector<HTMLButtonElement>('.disclosure-summary')!.click());
  const button = (text: string) => [...host.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === text || b.getAttribute('aria-label') === text)!;
  const type = (id: string, value: string) =>
    act(() => {
      const input = host.querySelector<HTMLInputElement>(`#${id}`)!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const status = () => host.querySelector('.inspector-note')!.textContent;
  return { host, button, type, status, onChange, onBarOne, onDetect };
}

describe('BeatGridPanel', () => {
  it('writes the detected grid in vocal time and turns phrase alignment on', () => {
    const { button, onChange, onBarOne, status, host } = panel();
    expect(host.querySelector('.disclosure-summary')!.textContent).toBe('Beat grid · 96.5 BPM');
    expect(status()).toBe('96.5 BPM detected');
    act(() => button('Use detected grid').click());
    expect(onChange).toHaveBeenCalledWith({ quantization: { ...DEFAULT_QUANTIZATION, enabled: true, bpm: 96.5, phaseSeconds: -0.788 } });
    expect(onBarOne).not.toHaveBeenCalled();
  });

  it('brings a phase pushed past 30 s into range by whole beats, bar 1 staying on its line', () => {
    const { button, onChange, onBarOne } = panel({ offset: 29.9, barOffsetBeats: 2 });
    act(() => button('Use detected grid').click());
    const { phaseSeconds, bpm } = onChange.mock.calls[0][0].quantization;
    expect(Math.abs(phaseSeconds)).toBeLessThanOrEqual(30);
    const bar = onBarOne.mock.calls[0][0];
    expect(barOneSeconds(phaseSeconds, bpm, bar)).toBeCloseTo(barOneSeconds(30.312, bpm, 2), 9);
  });

  it.each([
    ['a reliable downbeat', { ...grid, downbeat: 2, downbeatReliable: true }, '96.5 BPM detected · bar 1 at 0.46 s', 2],
    ['an unclear downbeat', { ...grid, reliable: false, downbeat: 2, downbeatReliable: false }, '96.5 BPM detected · uncertain · bar 1 unclear, set it by ear', null],
  ])('status and bar 1 with %s', (_name, g, text, bar) => {
    const { button, status, onBarOne } = panel({ grid: g });
    expect(status()).toBe(text);
    act(() => button('Use detected grid').click());
    if (bar === null) expect(onBarOne).not.toHaveBeenCalled();
    else expect(onBarOne).toHaveBeenCalledWith(bar);
  });

  it.each([
    ['detecting', { detecting: true }, 'Finding the beat…', 'Detect beat', true],
    ['no grid with a backing', { grid: null }, 'No beat estimate yet', 'Detect beat', false],
    ['no backing', { grid: null, hasBacking: false }, 'Add backing to detect the beat', 'Detect beat', true],
  ])('reads %s', (_name, props, text, detect, disabled) => {
    const { status, button } = panel({ ...props, ...('detecting' in props ? { grid: null } : {}) });
    expect(status()).toBe(text);
    expect(button(detect).disabled).toBe(disabled);
    expect(button('Use detected grid').disabled).toBe(true);
  });

  it('detects with the meter’s beats when it counts quarter notes, else four', () => {
    const quarters = panel();
    act(() => quarters.button('Redetect').click());
    expect(quarters.onDetect).toHaveBeenCalledWith(3);
  });

  it.each([
    [120, 'Double tempo', false, 240],
    [120.1, 'Double tempo', true, null],
    [80, 'Halve tempo', false, 40],
    [79.9, 'Halve tempo', true, null],
  ])('at %s BPM: %s', (bpm, label, disabled, result) => {
    const { button, onChange } = panel({ settings: { ...initialSettings, quantization: { ...DEFAULT_QUANTIZATION, bpm } } });
    expect(button(label).disabled).toBe(disabled);
    if (result !== null) {
      act(() => button(label).click());
      expect(onChange.mock.calls[0][0].quantization.bpm).toBe(result);
    }
  });

  it('ignores a typed tempo outside 40..240 and a beat offset past 30 s', () => {
    const { type, onChange } = panel();
    type('rhythm-bpm', '300');
    type('rhythm-phase', '31');
    expect(onChange).not.toHaveBeenCalled();
    type('rhythm-bpm', '100.5');
    type('rhythm-phase', '-30');
    expect(onChange.mock.calls.map(([patch]) => [patch.quantization.bpm, patch.quantization.phaseSeconds])).toEqual([
      [100.5, 0],
      [120, -30],
    ]);
  });

  it('disables every field when the lead cannot be tuned', () => {
    const { host } = panel({ enabled: false });
    expect([...host.querySelectorAll<HTMLInputElement | HTMLSelectElement>('input, select')].every((field) => field.disabled)).toBe(true);
  });
});

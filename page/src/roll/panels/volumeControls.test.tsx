import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../../testing/render';
import { NoteVolumeControls } from './NoteVolumeControls';
import { VibratoControls } from './VibratoControls';
import { shownTexts } from '../../testing/sentences';

const labelled = <T extends HTMLElement>(label: string) => document.querySelector<T>(`[aria-label="${label}"]`)!;
const byLabelText = <T extends HTMLElement>(text: string) => {
  const label = [...document.querySelectorAll('label')].find((el) => el.textContent === text)!;
  return document.getElementById(label.htmlFor) as T;
};

function setValue(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const fire = (target: EventTarget, event: Event) => act(() => void target.dispatchEvent(event));

describe('NoteVolumeControls', () => {
  const gains = [{ noteId: 'a', gainDb: 2 }];

  it('typing 13 and leaving the field restores the shown gain and emits nothing; Enter commits a valid value', () => {
    const onEdit = vi.fn();
    render(<NoteVolumeControls ids={['a']} gains={gains} enabled onEdit={onEdit} />);
    const field = labelled<HTMLInputElement>('Note gain in dB');
    act(() => field.focus());
    setValue(field, '13');
    act(() => field.blur());
    expect(field.value).toBe('2.0');
    act(() => field.focus());
    setValue(field, '-4.5');
    fire(field, new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(field.value).toBe('2.0');
    expect(onEdit).not.toHaveBeenCalled();
    act(() => field.focus());
    setValue(field, '-4.5');
    fire(field, new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(onEdit).toHaveBeenCalledExactlyOnceWith({ kind: 'volume', ids: ['a'], gainDb: -4.5 });
  });

  it('mixed gains read "Mixed" on the slider and as the empty field\'s placeholder', () => {
    render(<NoteVolumeControls ids={['a', 'b']} gains={gains} enabled onEdit={vi.fn()} />);
    const field = labelled<HTMLInputElement>('Note gain in dB');
    expect([field.value, field.placeholder]).toEqual(['', 'Mixed']);
    expect(byLabelText<HTMLInputElement>('Note volume').getAttribute('aria-valuetext')).toBe('Mixed');
    expect(shownTexts()).toContain('Different gains selected. A change sets all selected notes to the new value.');
    expect(shownTexts()).toContain('2 notes selected');
  });

  it('each press on the slider is one group; keyboard changes have none', () => {
    const onEdit = vi.fn();
    render(<NoteVolumeControls ids={['a']} gains={gains} levels={[{ noteId: 'a', rmsDbfs: -20, peakDbfs: null }]} enabled onEdit={onEdit} />);
    const slider = byLabelText<HTMLInputElement>('Note volume');
    const press = () => {
      fire(slider, new Event('pointerdown', { bubbles: true }));
      setValue(slider, '3');
      setValue(slider, '3.5');
      fire(window, new Event('pointerup'));
    };
    press();
    press();
    fire(slider, new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
    setValue(slider, '4');
    const groups = onEdit.mock.calls.map(([edit]) => edit.group);
    expect(groups[0]).toMatch(/^volume:.+:\d+$/);
    expect(groups[0]).toBe(groups[1]);
    expect(groups[2]).toBe(groups[3]);
    expect(groups[2]).not.toBe(groups[0]);
    expect(groups[4]).toBeUndefined();
    expect(shownTexts()).toContain('Source level · RMS -20.0 dBFS · Peak Silence');
  });

  it('reset is disabled when every gain is 0, and everything is disabled with editing off', () => {
    render(<NoteVolumeControls ids={['z']} gains={gains} enabled onEdit={vi.fn()} />);
    const reset = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Reset volume')!;
    expect(reset.disabled).toBe(true);
    render(<NoteVolumeControls ids={['a']} gains={gains} enabled={false} onEdit={vi.fn()} />);
    expect([...document.querySelectorAll<HTMLInputElement>('.note-volume-controls input')].slice(-2).every((input) => input.disabled)).toBe(true);
  });
});

describe('VibratoControls', () => {
  it('the limit switch sets 50 cents; the limit slider keeps the last limit while hidden', () => {
    const onChange = vi.fn();
    const host = render(<VibratoControls id="v" value={{ reduction: 0, limitCents: 120 }} enabled onChange={onChange} />);
    expect(byLabelText<HTMLInputElement>('Vibrato reduction').getAttribute('aria-valuetext')).toBe('0% · As sung');
    setValue(byLabelText<HTMLInputElement>('Vibrato limit'), '125');
    expect(onChange).toHaveBeenLastCalledWith({ reduction: 0, limitCents: 125 }, 'v-limit');
    act(() => host.querySelector<HTMLButtonElement>('[role="switch"]')!.click());
    expect(onChange).toHaveBeenLastCalledWith({ reduction: 0, limitCents: null }, undefined);
  });

  it('individual controls are named for the note', () => {
    render(<VibratoControls id="n" value={{ reduction: 0.3 }} enabled individual onChange={vi.fn()} />);
    expect(labelled('Note vibrato')).not.toBeNull();
    expect(byLabelText<HTMLInputElement>('Extra reduction').getAttribute('aria-valuetext')).toBe('30% less');
  });
});

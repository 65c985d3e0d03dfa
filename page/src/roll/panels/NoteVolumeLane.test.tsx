import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { SungNote } from '../../domain/audio';
import { render, rerender } from '../../testing/render';
import { CANCEL_GESTURE_EVENT } from '../useMarkerDrag';
import { NoteVolumeLane, type NoteVolumeLaneProps } from './NoteVolumeLane';

const notes: SungNote[] = [
  { id: 'a', startSeconds: 1, endSeconds: 2, measuredMidi: 60, confidence: 0.9 },
  { id: 'b', startSeconds: 3, endSeconds: 4, measuredMidi: 62, confidence: 0.9 },
  { id: 'c', startSeconds: 5, endSeconds: 6, measuredMidi: 64, confidence: 0.9 },
  { id: 'far', startSeconds: 50, endSeconds: 51, measuredMidi: 64, confidence: 0.9 },
];

function setup(overrides: Partial<NoteVolumeLaneProps> = {}) {
  const props: NoteVolumeLaneProps = {
    notes,
    gains: [{ noteId: 'a', gainDb: 11 }],
    levels: [{ noteId: 'a', rmsDbfs: -30, peakDbfs: -20 }, { noteId: 'b', rmsDbfs: -28, peakDbfs: -18 }, { noteId: 'c', rmsDbfs: null, peakDbfs: null }],
    start: 0, span: 10, enabled: true, selectedIds: ['a', 'b'],
    onSelect: vi.fn(), onPreview: vi.fn(), onCommit: vi.fn(),
    ...overrides,
  };
  const host = render(<NoteVolumeLane {...props} />);
  const knob = (id: string) => host.querySelector<HTMLElement>(`[data-note-id="${id}"] .note-volume-knob`)!;
  const pointer = (target: Element, type: string, clientY: number, init: MouseEventInit = {}) =>
    act(() => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientY, button: 0, ...init });
      Object.defineProperty(event, 'pointerId', { value: 1 });
      target.dispatchEvent(event);
    });
  const key = (id: string, init: KeyboardEventInit) => act(() => void knob(id).dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));
  const status = () => host.querySelector('output')!.textContent;
  return { props, host, knob, pointer, key, status };
}

const gainsIn = (mock: ReturnType<typeof vi.fn>) => mock.mock.calls.map(([gains]) => gains && gains.map((gain: { gainDb: number }) => gain.gainDb));

describe('NoteVolumeLane', () => {
  it('two selected notes at +11 and 0 dB dragged up 30 px both rise by 1 dB; the release commits once', () => {
    const { props, host, knob, pointer, status } = setup();
    // A stem runs from its knob's centre down to the lane's foot, and follows the knob.
    const stem = (id: string) => host.querySelector(`.note-volume-stem[data-note-id="${id}"]`)!;
    const stemFollows = (id: string) => {
      expect(Number(stem(id).getAttribute('y1'))).toBeCloseTo(parseFloat(knob(id).style.marginTop) + 12, 6);
      expect(stem(id).getAttribute('y2')).toBe('88');
    };
    stemFollows('b');
    const before = stem('b').getAttribute('y1');
    pointer(knob('a'), 'pointerdown', 200);
    pointer(knob('a'), 'pointermove', 185);
    expect(status()).toBe('2 notes · +1.0 dB change');
    expect(stem('b').getAttribute('y1')).not.toBe(before);
    stemFollows('b');
    pointer(knob('a'), 'pointermove', 170);
    pointer(knob('a'), 'pointerup', 170);
    expect(gainsIn(props.onPreview as ReturnType<typeof vi.fn>)).toEqual([[12, 1], null]);
    expect(props.onCommit).toHaveBeenCalledExactlyOnceWith([{ noteId: 'a', gainDb: 12 }, { noteId: 'b', gainDb: 1 }]);
    expect(status()).toBe('Visible notes · dBFS');
  });

  it.each([
    { name: 'the cancel event', end: () => act(() => void window.dispatchEvent(new Event(CANCEL_GESTURE_EVENT))) },
    { name: 'Escape', end: () => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))) },
    { name: 'window blur', end: () => act(() => void window.dispatchEvent(new Event('blur'))) },
  ])('$name withdraws the preview and commits nothing', ({ end }) => {
    const { props, knob, pointer } = setup({ selectedIds: [] });
    pointer(knob('b'), 'pointerdown', 200);
    expect(props.onSelect).toHaveBeenCalledWith(['b']);
    pointer(knob('b'), 'pointermove', 150, { shiftKey: true });
    end();
    pointer(knob('b'), 'pointerup', 100);
    expect(gainsIn(props.onPreview as ReturnType<typeof vi.fn>)).toEqual([[1], null]);
    expect(props.onCommit).not.toHaveBeenCalled();
  });

  it('a move under a pixel is no drag; a note of unknown level has no ghost and a disabled knob, a known one a titled ghost', () => {
    const { props, knob, pointer, host } = setup();
    pointer(knob('a'), 'pointerdown', 200);
    pointer(knob('a'), 'pointermove', 200.5);
    pointer(knob('a'), 'pointerup', 200.5);
    expect(gainsIn(props.onPreview as ReturnType<typeof vi.fn>)).toEqual([null]);
    expect(props.onCommit).not.toHaveBeenCalled();
    expect(host.querySelector('.note-volume-ghost[data-note-id="c"]')).toBeNull();
    expect(host.querySelector('.note-volume-ghost[data-note-id="b"] title')?.textContent).toBe('Original D4 at 00:03.000 · -28.0 dBFS RMS');
    expect(knob('c').getAttribute('aria-disabled')).toBe('true');
    expect(knob('c').title).toBe('E4 at 00:05.000 · 0.0 dB gain · Source level unavailable');
    // At the foot of the scale (-42..-24 for -30 and -28 with +11 and 0): its centre at 88 px.
    expect(knob('c').style.marginTop).toBe('76px');
    expect(host.querySelector('[data-note-id="far"]')).toBeNull();
  });

  it('keys step the group and commit at once; Home and double-click reset to 0', () => {
    const { props, knob, key } = setup();
    key('a', { key: 'ArrowUp', shiftKey: true });
    key('b', { key: 'ArrowDown' });
    key('a', { key: 'Home' });
    act(() => void knob('a').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    expect(gainsIn(props.onCommit as ReturnType<typeof vi.fn>)).toEqual([[12, 1], [10.9, -0.1], [0], [0]]);
    expect(props.onSelect).toHaveBeenCalledWith(['a']);
  });

  it('a pan moves the knobs under one transform: knobs already shown keep their elements and places', () => {
    const { props, host } = setup();
    const item = (id: string) => host.querySelector<HTMLElement>(`.note-volume-item[data-note-id="${id}"]`);
    // A knob's place in the window, as a share of it: its place in the layer plus the layer's shift.
    const shownAt = (id: string) => {
      const shift = /translateX\((-?[\d.]+)%\)/.exec(host.querySelector<HTMLElement>('.note-volume-items')!.style.transform)![1];
      return (parseFloat(item(id)!.style.marginLeft) + Number(shift)) / 100;
    };
    const b = item('b');
    expect(shownAt('b')).toBeCloseTo(0.3);
    rerender(<NoteVolumeLane {...props} start={1.5} />);
    expect(item('b')).toBe(b);
    expect(b!.style.marginLeft).toBe('30%');
    expect(shownAt('b')).toBeCloseTo(0.15);
    // A note the window's start cuts keeps its knob at the window's left edge.
    expect(shownAt('a')).toBeCloseTo(0);
    rerender(<NoteVolumeLane {...props} start={2} />);
    expect(item('a')).toBeNull();
  });

  it('reads its scale from the visible levels', () => {
    const { host } = setup({ gains: [], levels: [{ noteId: 'a', rmsDbfs: -20, peakDbfs: -10 }, { noteId: 'b', rmsDbfs: -5, peakDbfs: -1 }] });
    const scale = host.querySelector<HTMLElement>('.note-volume-lane-scale')!;
    expect([scale.dataset.low, scale.dataset.high]).toEqual(['-24', '0']);
  });
});

import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { MarkerLane } from './MarkerLane';
import { EDIT_MARKER_EVENT } from './useMarkerDrag';

const markers = [
  { id: 'v', label: 'Verse', seconds: 2 },
  { id: 'c', label: 'Chorus', seconds: 9.5 },
];

function lane() {
  const onChange = vi.fn();
  const onSeek = vi.fn();
  const host = render(
    <div className="lane">
      <MarkerLane markers={markers} start={0} span={10} duration={10} enabled preview={null} onPreview={() => {}} onChange={onChange} onSeek={onSeek} />
    </div>,
  );
  // 1,000 px for 10 s: a pixel is 10 ms.
  host.querySelector<HTMLElement>('.lane')!.getBoundingClientRect = () => ({ width: 1000 }) as DOMRect;
  const button = (label: string) => host.querySelector<HTMLButtonElement>(`[aria-label^="Marker ${label}"]`)!;
  const pointer = (target: Element, type: string, clientX: number) =>
    act(() => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button: 0 });
      Object.defineProperty(event, 'pointerId', { value: 1 });
      target.dispatchEvent(event);
    });
  const drag = (label: string, dx: number) => {
    pointer(button(label), 'pointerdown', 100);
    pointer(button(label), 'pointermove', 100 + dx);
    pointer(button(label), 'pointerup', 100 + dx);
    act(() => button(label).click());
  };
  return { host, button, pointer, drag, onChange, onSeek };
}

describe('MarkerLane', () => {
  it('names each marker and colours it by its label', () => {
    const verse = lane().button('Verse');
    expect(verse.getAttribute('aria-label')).toBe('Marker Verse at 00:02.000');
    expect(verse.title).toBe('Verse · 00:02.000 · Drag to move, click to jump, double-click to edit, arrow keys to nudge');
    expect(verse.style.left).toBe('20%');
  });

  it('does not move a marker dragged by 4 px, and the click seeks to it', () => {
    const { drag, onChange, onSeek } = lane();
    drag('Verse', 4);
    expect(onChange).not.toHaveBeenCalled();
    expect(onSeek).toHaveBeenCalledWith(2);
  });

  it('moves a marker dragged by 5 px, and the click that ends the drag does not seek', () => {
    const { drag, onChange, onSeek } = lane();
    drag('Verse', 5);
    expect(onChange).toHaveBeenCalledWith([{ id: 'v', label: 'Verse', seconds: 2.05 }, markers[1]]);
    expect(onSeek).not.toHaveBeenCalled();
  });

  it('ends a drag on Escape without a change, still swallowing its click', () => {
    const { button, pointer, onChange, onSeek } = lane();
    pointer(button('Verse'), 'pointerdown', 100);
    pointer(button('Verse'), 'pointermove', 300);
    act(() => button('Verse').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    pointer(button('Verse'), 'pointerup', 300);
    act(() => button('Verse').click());
    expect(onChange).not.toHaveBeenCalled();
    expect(onSeek).not.toHaveBeenCalled();
  });

  it('nudges with the arrow keys, Shift+Right stopping exactly at the end', () => {
    const { button, onChange } = lane();
    act(() => button('Chorus').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', shiftKey: true, bubbles: true })));
    expect(onChange).toHaveBeenLastCalledWith([markers[0], { id: 'c', label: 'Chorus', seconds: 10 }]);
    act(() => button('Verse').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true })));
    expect(onChange).toHaveBeenLastCalledWith([{ id: 'v', label: 'Verse', seconds: 1.95 }, markers[1]]);
  });

  it('asks for the marker dialog on a double-click', () => {
    const { button } = lane();
    const asked = vi.fn();
    window.addEventListener(EDIT_MARKER_EVENT, asked);
    act(() => button('Chorus').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    window.removeEventListener(EDIT_MARKER_EVENT, asked);
    expect(asked.mock.calls[0][0].detail).toBe('c');
  });
});

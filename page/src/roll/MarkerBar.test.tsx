import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { giveLayoutBox } from '../testing/layoutStubs';
import { render } from '../testing/render';
import { MarkerBar } from './MarkerBar';
import { MAX_MARKERS } from './markers';
import { EDIT_MARKER_EVENT } from './useMarkerDrag';

const verse = { id: 'v', label: 'Verse', seconds: 2 };
const outro = { id: 'o', label: 'Outro', seconds: 9 };

function bar(markers = [verse, outro], position = 4, enabled = true) {
  const onChange = vi.fn();
  const onSeek = vi.fn();
  const toolbar = document.createElement('div');
  document.body.append(toolbar);
  const host = render(
    <MarkerBar
      markers={markers}
      duration={10}
      start={0}
      span={10}
      enabled={enabled}
      currentPosition={() => position}
      preview={null}
      onPreview={() => {}}
      onChange={onChange}
      onSeek={onSeek}
      toolbarHost={toolbar}
    />,
  );
  host.querySelector<HTMLElement>('.marker-lane')!.getBoundingClientRect = () => ({ width: 1000 }) as DOMRect;
  const byLabel = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
  const type = (label: string, value: string) =>
    act(() => {
      const input = document.getElementById(byText('label', label).htmlFor) as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const click = (element: HTMLElement) => act(() => element.click());
  const openMenu = () => {
    const anchor = toolbar.querySelector('button')!;
    giveLayoutBox(anchor);
    click(anchor);
  };
  return { host, toolbar, byLabel, type, click, openMenu, onChange, onSeek };
}

const byText = <T extends HTMLElement = HTMLLabelElement>(selector: string, text: string) =>
  [...document.querySelectorAll<T>(selector)].find((element) => element.textContent === text)!;

describe('MarkerBar', () => {
  it('flips the label of a flag past 70 % to its left', () => {
    const { byLabel } = bar();
    const flag = byLabel('Jump to Outro at 00:09.000');
    expect(flag.style.left).toBe('90%');
    expect(flag.style.getPropertyValue('--label-right')).toBe('100%');
    expect(byLabel('Jump to Verse at 00:02.000').style.getPropertyValue('--label-edge')).toBe('100%');
  });

  it.each([
    [4, false],
    [5, true],
  ])('a flag dragged by %d px moves: %s', (dx, moves) => {
    const { byLabel, click, onChange, onSeek } = bar();
    const flag = byLabel('Jump to Verse at 00:02.000');
    const pointer = (type: string, clientX: number) =>
      act(() => {
        const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button: 0 });
        Object.defineProperty(event, 'pointerId', { value: 1 });
        flag.dispatchEvent(event);
      });
    pointer('pointerdown', 100);
    pointer('pointermove', 100 + dx);
    pointer('pointerup', 100 + dx);
    click(flag);
    expect(onChange).toHaveBeenCalledTimes(moves ? 1 : 0);
    expect(onSeek).toHaveBeenCalledTimes(moves ? 0 : 1);
  });

  it('adds a marker at the playhead with a trimmed name, and refuses a time past the end', () => {
    const { openMenu, byLabel, type, click, onChange } = bar();
    openMenu();
    click(byText<HTMLButtonElement>('button', 'Add marker'));
    expect(byText('h2', 'Add marker')).toBeTruthy();
    expect(byText<HTMLInputElement>('label', 'Position in seconds')).toBeTruthy();
    type('Position in seconds', '11');
    type('Name', '  Chorus  ');
    click(byText<HTMLButtonElement>('button', 'Save marker'));
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('Enter a name and a time within the song.');
    expect(onChange).not.toHaveBeenCalled();
    type('Position in seconds', '');
    click(byText<HTMLButtonElement>('button', 'Save marker'));
    expect(onChange).not.toHaveBeenCalled();
    type('Position in seconds', '4');
    click(byText<HTMLButtonElement>('button', 'Save marker'));
    const saved = onChange.mock.calls[0][0];
    expect(saved.map((marker: { label: string; seconds: number }) => [marker.label, marker.seconds])).toEqual([
      ['Verse', 2],
      ['Chorus', 4],
      ['Outro', 9],
    ]);
    expect(document.querySelector('.marker-dialog')).toBeNull();
    expect(byLabel('Markers (2)')).toBeTruthy();
  });

  it('opens an existing marker on the edit event, deletes it, and ignores an unknown id', () => {
    const { click, onChange } = bar();
    act(() => void window.dispatchEvent(new CustomEvent(EDIT_MARKER_EVENT, { detail: 'gone' })));
    expect(document.querySelector('.marker-dialog')).toBeNull();
    act(() => void window.dispatchEvent(new CustomEvent(EDIT_MARKER_EVENT, { detail: 'o' })));
    expect(byText('h2', 'Edit marker')).toBeTruthy();
    click(byText<HTMLButtonElement>('button', 'Delete marker'));
    expect(onChange).toHaveBeenCalledWith([verse]);
  });

  it('while editing is disabled, an opened marker can be neither saved nor deleted', () => {
    const { click, onChange } = bar([verse, outro], 4, false);
    act(() => void window.dispatchEvent(new CustomEvent(EDIT_MARKER_EVENT, { detail: 'o' })));
    for (const name of ['Delete marker', 'Save marker']) {
      const button = byText<HTMLButtonElement>('button', name);
      expect(button.disabled).toBe(true);
      click(button);
    }
    expect(onChange).not.toHaveBeenCalled();
  });

  it('disables Add marker at the limit and seeks to the next marker past the playhead', () => {
    const many = Array.from({ length: MAX_MARKERS }, (_, i) => ({ id: `m${i}`, label: `M${i}`, seconds: i / 100 }));
    const { openMenu, byLabel, click, onSeek } = bar(many, 4.9);
    openMenu();
    expect(byText<HTMLButtonElement>('button', 'Add marker').disabled).toBe(true);
    click(byLabel('Next marker'));
    expect(onSeek).toHaveBeenCalledWith(4.93);
    // Five hundred markers take jsdom seconds to lay out on a loaded machine.
  }, 30_000);
});

import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { MusicalKey } from '../domain/audio';
import { giveLayoutBox } from '../testing/layoutStubs';
import { render } from '../testing/render';
import { ChordLane, type ChordLaneProps } from './ChordLane';
import type { SongChord } from './chordTheory';
import { dragTime, nudgeTime } from './chordLaneModel';

const C_MAJOR: MusicalKey = { tonic: 'C', scale: 'major' };
const chords: SongChord[] = [
  { start: 1, end: 3, root: 0, quality: 'maj', confidence: 0.9 },
  { start: 3, end: 5, root: 9, quality: 'm7', confidence: 0.2 },
  { start: 6, end: 8, root: 7, quality: '7' },
];
const beat = { seconds: 0.5, origin: 0 };

function lane(overrides: Partial<ChordLaneProps> = {}) {
  const onChange = vi.fn();
  const onDetect = vi.fn();
  const host = render(
    <ChordLane
      chords={chords}
      start={0}
      span={10}
      songKey={C_MAJOR}
      status="idle"
      enabled
      playhead={() => 2}
      onChange={onChange}
      onDetect={onDetect}
      beat={beat}
      gridLines={(kind) => (kind === 'bar' ? [0, 2, 4, 6, 8, 10] : [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10])}
      {...overrides}
    />,
  );
  // 1,000 px for 10 s: a pixel is 10 ms.
  host.querySelector<HTMLElement>('.chord-strip')!.getBoundingClientRect = () => ({ width: 1000 }) as DOMRect;
  const q = <T extends Element = HTMLButtonElement>(selector: string) => host.querySelector<T>(selector)!;
  const pointer = (target: Element, type: string, clientX: number, init: MouseEventInit = {}) =>
    act(() => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button: 0, ...init });
      Object.defineProperty(event, 'pointerId', { value: 1 });
      target.dispatchEvent(event);
    });
  const key = (target: Element, init: KeyboardEventInit) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    });
  return { host, q, pointer, key, onChange, onDetect };
}

describe('chord lane model', () => {
  it.each([
    ['snaps to eighth notes', 2, 13, 1000, 10, beat, false, 2.25],
    ['Alt places it freely to the millisecond', 2, 13, 1000, 10, beat, true, 2.13],
    ['no beat places it freely', 2, 13.4, 1000, 10, null, false, 2.134],
    ['an offset origin', 2, 0, 1000, 10, { seconds: 0.5, origin: 0.1 }, false, 2.1],
  ])('drag %s', (_name, edge, dx, width, span, b, free, time) => {
    expect(dragTime(edge, dx, width, span, b, free)).toBe(time);
  });

  it.each([
    ['right a quarter beat', 2.3, 1, false, beat, 2.375],
    ['left a whole beat with Shift', 2.3, -1, true, beat, 2],
    ['right 50 ms without a beat', 2.3, 1, false, null, 2.35],
    ['left 500 ms with Shift and no beat', 2.3, -1, true, null, 1.8],
  ] as const)('nudge %s', (_name, time, direction, shift, b, result) => {
    expect(nudgeTime(time, direction, shift, b)).toBe(result);
  });
});

describe('ChordLane', () => {
  it('draws the visible chords with their names, numerals, places and marks', () => {
    const { host } = lane({ start: 2, span: 5 });
    const blocks = [...host.querySelectorAll<HTMLButtonElement>('.chord-block')];
    expect(blocks.map((block) => [block.getAttribute('aria-label'), block.style.left, block.style.right])).toEqual([
      ['C, I, 00:01.000 to 00:03.000', '0%', '80%'],
      ['Am7, vi, 00:03.000 to 00:05.000, worth checking', '20%', '40%'],
      ['G7, V, 00:06.000 to 00:08.000', '80%', '0%'],
    ]);
    expect(blocks.map((block) => block.title)).toEqual([
      'C · I · 00:01.000–00:03.000',
      'Am7 · vi · 00:03.000–00:05.000 · the detector was unsure; check it',
      'G7 · V · 00:06.000–00:08.000 · set by you',
    ]);
    expect(blocks.map((block) => [block.hasAttribute('data-unsure'), block.hasAttribute('data-yours')])).toEqual([
      [false, false],
      [true, false],
      [false, true],
    ]);
  });

  it('gives a start edge only to the first chord and after a gap, and names boundaries', () => {
    const { host } = lane();
    const edges = [...host.querySelectorAll('.chord-edge')].map((edge) => [edge.getAttribute('data-edge'), edge.getAttribute('aria-label')]);
    expect(edges).toEqual([
      ['start', 'Start of C'],
      ['end', 'Boundary between C and Am7'],
      ['end', 'End of Am7'],
      ['start', 'Start of G7'],
      ['end', 'End of G7'],
    ]);
    expect(host.querySelector('[aria-label="Boundary between C and Am7"]')!.getAttribute('title')).toBe(
      'C → Am7 at 00:03.000 · drag to change the length (snaps to eighth notes; Alt places it freely), arrow keys nudge',
    );
  });

  it('drags a boundary onto eighth notes, redrawing on the way and storing on release', () => {
    const { q, pointer, onChange } = lane();
    const edge = q('[aria-label="Boundary between C and Am7"]');
    pointer(edge, 'pointerdown', 300);
    pointer(edge, 'pointermove', 312);
    expect(q('[aria-label^="C, I"]').getAttribute('aria-label')).toBe('C, I, 00:01.000 to 00:03.000');
    expect(q('[aria-label^="Am7"]').getAttribute('aria-label')).toBe('Am7, vi, 00:03.000 to 00:05.000, worth checking');
    pointer(edge, 'pointermove', 351);
    expect(q('[aria-label^="C, I"]').getAttribute('aria-label')).toBe('C, I, 00:01.000 to 00:03.500');
    pointer(edge, 'pointerup', 351);
    expect(onChange).toHaveBeenCalledTimes(1);
    const stored: SongChord[] = onChange.mock.calls[0][0];
    expect(stored.slice(0, 2).map((chord) => [chord.start, chord.end, chord.confidence])).toEqual([
      [1, 3.5, undefined],
      [3.5, 5, undefined],
    ]);
  });

  it.each([
    ['Escape', (edge: Element, h: ReturnType<typeof lane>) => h.key(edge, { key: 'Escape' })],
    ['pointer cancel', (edge: Element, h: ReturnType<typeof lane>) => h.pointer(edge, 'pointercancel', 380)],
  ])('abandons a drag on %s', (_name, stop) => {
    const h = lane();
    const edge = h.q('[aria-label="Boundary between C and Am7"]');
    h.pointer(edge, 'pointerdown', 300);
    h.pointer(edge, 'pointermove', 380);
    expect(h.q('[aria-label^="C, I"]').getAttribute('aria-label')).toBe('C, I, 00:01.000 to 00:03.750');
    stop(edge, h);
    h.pointer(edge, 'pointerup', 380);
    expect(h.q('[aria-label^="C, I"]').getAttribute('aria-label')).toBe('C, I, 00:01.000 to 00:03.000');
    expect(h.onChange).not.toHaveBeenCalled();
  });

  it('nudges an edge with the arrow keys at once', () => {
    const { q, key, onChange } = lane();
    key(q('[aria-label="End of G7"]'), { key: 'ArrowRight', shiftKey: true });
    expect(onChange.mock.calls[0][0][2]).toMatchObject({ start: 6, end: 8.5 });
  });

  // The menu is a floating layer of the kit, drawn outside the lane.
  const menu = () => document.querySelector<HTMLElement>('.floating-layer.chord-menu');
  const menuItems = () => [...document.querySelectorAll<HTMLButtonElement>('.chord-menu .menu-item')];
  const openMenu = (button: HTMLButtonElement) => {
    giveLayoutBox(button);
    act(() => button.click());
  };

  it('quantises from the menu, stores only a change and says what it did', () => {
    const { q, onChange } = lane({ chords: [{ start: 1, end: 3.9, root: 0, quality: 'maj' }] });
    openMenu(q('.chord-corner-button'));
    act(() => menuItems().find((b) => b.textContent === 'To beats')!.click());
    expect(onChange).toHaveBeenCalledWith([{ start: 1, end: 4, root: 0, quality: 'maj' }]);
    expect(menu()!.querySelector('[role="status"]')!.textContent).toBe('Moved 1 of 1 chords to the nearest beat. Undo puts them back.');
  });

  it('says the grid needs a tempo and disables the items without grid lines', () => {
    const { q } = lane({ gridLines: undefined });
    openMenu(q('.chord-corner-button'));
    expect(menu()!.querySelector('[role="status"]')!.textContent).toBe('Needs the song’s tempo. Detect the beat grid under the instrumental in Tracks.');
    expect(menuItems().every((b) => b.disabled)).toBe(true);
  });

  it.each([
    ['a press outside', () => document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }))],
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
  ])('closes its menu on %s, with no tooltip on its button while it is open', (_name, dismiss) => {
    const { q } = lane();
    const button = q('.chord-corner-button');
    openMenu(button);
    expect(menu()).not.toBeNull();
    expect(button.hasAttribute('title')).toBe(false);
    act(dismiss);
    expect(menu()).toBeNull();
    expect(button.getAttribute('title')).toBe('Chord options: quantise chord changes to the bars and beats');
  });

  it.each([
    ['detecting', 'detecting', chords, true, 'Detecting chords…', false],
    ['error', 'error', chords, true, 'Chords could not be detected. Detect', true],
    ['empty', 'idle', [], true, 'No chords yet. They are detected from the instrumental. Detect', true],
    ['empty and disabled', 'idle', [], false, 'No chords yet. They are detected from the instrumental.', false],
  ] as const)('status when %s', (_name, status, list, enabled, text, detect) => {
    const { host } = lane({ status, chords: list, enabled });
    expect(host.querySelector('.chord-status')!.textContent).toBe(text);
    expect(!!host.querySelector('.chord-detect')).toBe(detect);
  });

  it('is read-only without a change callback', () => {
    const { host } = lane({ onChange: undefined });
    expect(host.querySelector('.chord-corner')!.textContent).toBe('Chords');
    expect([...host.querySelectorAll<HTMLButtonElement>('.chord-block, .chord-edge')].every((b) => b.disabled)).toBe(true);
  });
});

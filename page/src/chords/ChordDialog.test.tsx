import '../testing/layoutStubs';
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { MusicalKey } from '../domain/audio';
import { render } from '../testing/render';
import { ChordDialog, type ChordDialogProps } from './ChordDialog';
import { cellPath } from './CircleOfFifths';
import type { SongChord } from './chordTheory';

const A_MINOR: MusicalKey = { tonic: 'A', scale: 'minor' };
const chords: SongChord[] = [
  { start: 1, end: 3, root: 5, quality: 'maj', confidence: 0.9 },
  { start: 3, end: 5, root: 9, quality: 'm7', confidence: 0.2 },
  { start: 5, end: 7, root: 0, quality: '7' },
];

function dialog(overrides: Partial<ChordDialogProps> = {}) {
  const onChange = vi.fn();
  const onClose = vi.fn();
  const onDetect = vi.fn();
  const host = render(
    <ChordDialog chords={chords} index={1} songKey={A_MINOR} enabled playhead={() => 4} onChange={onChange} onClose={onClose} onDetect={onDetect} {...overrides} />,
  );
  const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
  const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === text)!;
  const cell = (id: string) => q<SVGGElement>(`[data-cell="${id}"]`);
  const key = (target: Element, name: string) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
    });
  const click = (target: Element) => act(() => target.dispatchEvent(new MouseEvent('click', { bubbles: true })));
  return { host, q, button, cell, key, click, onChange, onClose, onDetect };
}

describe('ChordDialog', () => {
  it('opens on the stored chord with its note, place and neighbours, the selected cell focused', () => {
    const { q, cell } = dialog();
    expect(q('h2').textContent).toBe('Chord at 00:03.000');
    expect(q('.chord-dialog-note').textContent).toBe(
      'Detected, but the detector was unsure. Listen and correct it if needed. Harmony voices that follow the chords use it from 00:03.000 to 00:05.000.',
    );
    expect([q('.chord-preview-name').textContent, q('.chord-preview-place').textContent, q('.chord-was').textContent]).toEqual([
      'Am7',
      'i in A minor',
      'Detected as Am7',
    ]);
    expect(document.activeElement).toBe(cell('min-0'));
    expect(cell('min-0').getAttribute('aria-label')).toBe('A minor, i, as it was');
    expect([...document.querySelectorAll('.chord-neighbour')].map((li) => li.textContent)).toEqual(['FVI', 'Am7i', 'C7III']);
    expect(q('.chord-wheel').getAttribute('aria-label')).toBe('Circle of fifths, A minor at the top');
  });

  it('keeps a minor seventh on another minor cell and saves it as the user’s chord', () => {
    const { cell, click, button, onChange, onClose, q } = dialog();
    click(cell('min-1'));
    expect(q('.chord-preview-name').textContent).toBe('Em7');
    act(() => button('Save chord').click());
    expect(onChange).toHaveBeenCalledWith([chords[0], { start: 3, end: 5, root: 4, quality: 'm7' }, chords[2]]);
    expect(onClose).toHaveBeenCalled();
  });

  it('walks the circle with the arrow keys, stops at the rings’ ends, and picks with Space', () => {
    const { cell, key, q } = dialog();
    key(cell('min-0'), 'ArrowUp');
    key(cell('maj-0'), 'ArrowUp');
    expect(document.activeElement).toBe(cell('maj-0'));
    key(cell('maj-0'), 'ArrowLeft');
    expect(document.activeElement).toBe(cell('maj-11'));
    expect(cell('maj-11').classList.contains('cof-focus')).toBe(true);
    key(cell('maj-11'), ' ');
    expect(q('.chord-preview-name').textContent).toBe('F');
    expect(q('.chord-preview-place').textContent).toBe('VI in A minor');
    expect(cell('maj-11').getAttribute('aria-checked')).toBe('true');
    key(cell('maj-11'), 'ArrowDown');
    key(cell('min-11'), 'ArrowDown');
    key(cell('dim-11'), 'ArrowDown');
    expect(document.activeElement).toBe(cell('dim-11'));
  });

  it('steps the type buttons with wrapping arrow keys', () => {
    const { q, key } = dialog({ index: 2 });
    const types = () => [...document.querySelectorAll<HTMLButtonElement>('.chord-types button')];
    expect(types().map((b) => b.textContent)).toEqual(['C', 'Cm', 'Cdim', 'C7', 'Cmaj7', 'Cm7', 'Csus2', 'Csus4', 'Cadd9']);
    key(types()[3], 'ArrowLeft');
    key(types()[2], 'ArrowUp');
    expect(document.activeElement).toBe(types()[1]);
    expect(q('.chord-preview-name').textContent).toBe('Cm');
    key(types()[1], 'ArrowLeft');
    key(types()[0], 'ArrowLeft');
    expect(q('.chord-preview-name').textContent).toBe('Cadd9');
    expect(q('.chord-was').textContent).toBe('Was C7');
  });

  it.each([
    ['a playhead inside', 4, false, 'Split at 00:04.000'],
    ['a playhead 0.05 s inside', 3.05, true, 'Move the playhead inside this chord to split it'],
  ])('split with %s', (_name, at, disabled, title) => {
    const { button } = dialog({ playhead: () => at });
    expect(button('Split at playhead').disabled).toBe(disabled);
    expect(button('Split at playhead').title).toBe(title);
  });

  it.each([
    ['Split at playhead', [[1, 3], [3, 4], [4, 5], [5, 7]]],
    ['Join with next', [[1, 3], [3, 7]]],
    ['Remove', [[1, 3], [5, 7]]],
  ])('%s stores the result and closes', (text, spans) => {
    const { button, onChange, onClose } = dialog();
    act(() => button(text).click());
    expect((onChange.mock.calls[0][0] as SongChord[]).map((c) => [c.start, c.end])).toEqual(spans);
    expect(onClose).toHaveBeenCalled();
  });

  it('cannot join the last chord, and detecting again closes the dialog first', () => {
    const { button, onClose, onDetect } = dialog({ index: 2 });
    expect(button('Join with next').disabled).toBe(true);
    act(() => button('Detect all chords again').click());
    expect(onClose).toHaveBeenCalled();
    expect(onDetect).toHaveBeenCalled();
  });

  it('places a chord outside the key and without a key', () => {
    const outside = dialog({ chords: [{ start: 0, end: 1, root: 1, quality: 'maj' }], index: 0 });
    expect(outside.q('.chord-preview-place').textContent).toBe('Outside A minor');
    expect(document.querySelector('.chord-neighbours')).toBeNull();
  });

  it('shows no key in the centre without one, and cells take no clicks when disabled', () => {
    const { q, cell, click, onChange } = dialog({ songKey: null, enabled: false });
    expect(q('.chord-preview-place').textContent).toBe('No key set');
    expect(q('.cof-key').textContent).toBe('No key');
    click(cell('maj-1'));
    expect(q('.chord-preview-name').textContent).toBe('Am7');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('draws a cell as the 30° sector around its step', () => {
    expect(cellPath('maj', 0)).toBe('M -38.31 -142.96 A 148 148 0 0 1 38.31 -142.96 L 26.92 -100.46 A 104 104 0 0 0 -26.92 -100.46 Z');
  });
});

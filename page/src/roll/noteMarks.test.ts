import { describe, expect, it } from 'vitest';
import { sungNote, sungOnly } from '../testing/notes';
import type { DisplayedNote } from './noteLayers';
import { isNarrowNote, noteMarkGroups } from './noteMarks';

const scale = { span: 10, top: 60 };
const options = { key: { tonic: 'C', scale: 'major' } as const, showOriginal: true };

describe('narrow notes', () => {
  const targeted = (start: number, end: number, targetEnd: number): DisplayedNote => ({
    ...sungOnly(sungNote('t', start, end, 60)),
    target: sungNote('t', start, targetEnd, 62),
  });

  // 8 px of a 1000 px plot showing 10 s is 0.08 s.
  it.each([
    ['a note 7.9 px wide is narrow', sungOnly(sungNote('n', 1, 1.079, 60)), true],
    ['one 8 px wide is not', sungOnly(sungNote('n', 1, 1.08, 60)), false],
    ['a narrow note with a wide target is not', targeted(1, 1.05, 1.2), false],
  ])('%s', (_name, shown, narrow) => {
    expect(isNarrowNote(shown, scale, 1000)).toBe(narrow);
  });

  it('gathers the marks of one paint into one group, layers in drawing order', () => {
    const groups = noteMarkGroups([targeted(1, 1.005, 1.005), sungOnly(sungNote('m', 2, 2.005, 60))], 0, scale, options);
    const hundredths = (value: number) => Math.round(value * 100) / 100;
    expect(
      groups.map(({ paint, shapes }) => [paint.layer, paint.fill, paint.dash, shapes.map(hundredths)]),
    ).toEqual([
      // 1 s is 100 units from the origin; C4 at the top lane's centre is 9 units down.
      ['before', 'none', '4 3', [100, 5, 0.5, 8, 200, 5, 0.5, 8]],
      // D, the second degree of C major, 2 lanes up.
      ['target', 'rgb(220, 132, 47)', undefined, [100, -34, 0.5, 14]],
    ]);
  });
});

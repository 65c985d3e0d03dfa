import { describe, expect, it } from 'vitest';
import { sungNote, sungOnly } from '../testing/notes';
import type { DisplayedNote } from './noteLayers';
import { isNarrowNote, narrowNotePaths } from './noteMarks';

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

  it('merges the notes of one paint into one path, in hundredths of a unit, layers in drawing order', () => {
    const paths = narrowNotePaths([targeted(1, 1.005, 1.005), sungOnly(sungNote('m', 2, 2.005, 60))], 0, scale, options);
    expect(paths.map(({ paint, d }) => [paint.layer, paint.fill, paint.dash, d])).toEqual([
      // 1 s is 100 units from the block's origin; C4 at the top lane's centre is 9 units down.
      ['before', 'none', '4 3', 'M10000 500h50v800h-50zM20000 500h50v800h-50z'],
      // D, the second degree of C major, 2 lanes up.
      ['target', 'rgb(220, 132, 47)', undefined, 'M10000 -3400h50v1400h-50z'],
    ]);
  });

  it('rounds the corners of a note a unit or more across as the wide form does', () => {
    const [{ d }] = narrowNotePaths([sungOnly(sungNote('n', 1, 1.05, 60))], 0, scale, options);
    // 5 units across, 8 high: corners of 2 leave 1 across and 4 down between them.
    const arc = 'a200 200 0 0 1 ';
    expect(d).toBe(`M10200 500h100${arc}200 200v400${arc}-200 200h-100${arc}-200 -200v-400${arc}200 -200z`);
  });
});

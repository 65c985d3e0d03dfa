import { describe, expect, it } from 'vitest';
import { sungNote, sungOnly } from '../testing/notes';
import type { DisplayedNote } from './noteLayers';
import { type NoteBar, noteMarks } from './noteMarks';
import {
  BLOCK_UNITS,
  blockRange,
  blockSeconds,
  blocksInWindow,
  drawScale,
  noteBlocks,
  plotTransform,
} from './plotBlocks';

const pitch = { low: 58, high: 66 };

/** The transform's numbers: x' = tx + sx·x, y' = ty + y. */
function parseTransform(transform: string) {
  const [tx, ty, sx, sy] = transform.match(/^translate\((\S+) (\S+)\) scale\((\S+) (\S+)\)$/)!.slice(1).map(Number);
  expect(sy).toBe(1);
  return { tx, ty, sx };
}

describe('draw scale', () => {
  const kept = { span: 10, top: 70 };
  it.each([
    ['the first window sets it', null, { start: 3, span: 10 }, { span: 10, top: 66 }],
    ['a pan keeps it', kept, { start: 40, span: 10 }, kept],
    ['a zoom out to 1.5 times keeps it', kept, { start: 0, span: 15 }, kept],
    ['a zoom in to 1/1.5 keeps it', kept, { start: 0, span: 10 / 1.5 }, kept],
    ['a zoom further out lays out afresh', kept, { start: 0, span: 15.01 }, { span: 15.01, top: 66 }],
    ['a zoom further in lays out afresh', kept, { start: 0, span: 6.6 }, { span: 6.6, top: 66 }],
    ['a window without a span keeps it', kept, { start: 0, span: NaN }, kept],
  ])('%s', (_name, previous, time, scale) => {
    const next = drawScale(previous, time, pitch);
    expect(next).toEqual(scale);
    if (previous && next === previous) expect(next).toBe(previous);
  });

  it.each([
    ['drawn at the window', { span: 8, top: 66 }, { start: 200, span: 8 }, { low: 58, high: 66 }],
    ['panned and zoomed since', { span: 8, top: 66 }, { start: 231.7, span: 11 }, { low: 58, high: 66 }],
    ['scrolled down three lanes', { span: 8, top: 66 }, { start: 203, span: 6 }, { low: 55, high: 63 }],
  ])('puts a note drawn in its block where the window maps it, %s', (_name, scale, time, window) => {
    const note = sungNote('n', 205.3, 205.9, 61);
    const [block] = noteBlocks([sungOnly(note)], blockSeconds(scale));
    const [bar] = noteMarks(block.notes[0], block.index * blockSeconds(scale), scale, { key: null, showOriginal: true }) as NoteBar[];
    const { tx, ty, sx } = parseTransform(plotTransform(scale, time, window));
    const left = tx + sx * (block.index * BLOCK_UNITS + bar.x);
    expect(left).toBeCloseTo(((note.startSeconds - time.start) / time.span) * 1000, 6);
    expect(sx * bar.width).toBeCloseTo(((note.endSeconds - note.startSeconds) / time.span) * 1000, 6);
    expect(ty + bar.y + bar.height / 2).toBeCloseTo((window.high + 0.5 - 61) * 18, 6);
  });
});

describe('note blocks', () => {
  const late = sungNote('late', 9.9, 10.5, 60);
  // A target moved 0.6 s before its sung note starts the note's block there.
  const moved: DisplayedNote = { ...sungOnly(sungNote('moved', 5.2, 5.6, 60)), target: sungNote('moved', 4.6, 5.0, 61) };
  const long = sungNote('long', 1, 9, 60);
  const blocks = noteBlocks([sungOnly(late), moved, sungOnly(long), sungOnly(sungNote('bad', NaN, 2, 60))], 2.5);

  it('puts each note in the block where its earliest layer starts, in time order, reaching to its latest end', () => {
    expect(blocks.map((block) => [block.index, block.from, block.to, block.notes.map((shown) => shown.original.id)])).toEqual([
      [0, 1, 9, ['long']],
      [1, 4.6, 5.6, ['moved']],
      [3, 9.9, 10.5, ['late']],
    ]);
  });

  it.each([
    ['a window inside the long note keeps only its block', { start: 6, span: 2 }, [0]],
    ['a window over the moved target', { start: 4.5, span: 0.2 }, [0, 1]],
    ['a window past everything', { start: 11, span: 2 }, []],
    ['a window ending where a note starts leaves it out', { start: 9.5, span: 0.4 }, []],
  ])('%s', (_name, time, indices) => {
    expect(blocksInWindow(blocks, time).map((block) => block.index)).toEqual(indices);
  });

  it.each([
    [{ start: 0, span: 10 }, 2.5, [0, 1, 2, 3]],
    [{ start: 2.4, span: 5 }, 2.5, [0, 1, 2]],
    [{ start: 7.5, span: 2.5 }, 2.5, [3]],
  ])('the curve blocks of %o at %s s a block', (time, seconds, indices) => {
    expect(blockRange(time, seconds)).toEqual(indices);
  });
});

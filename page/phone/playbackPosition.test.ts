import { describe, expect, it } from 'vitest';
import { livePosition, playFrom, type PlayAnchor } from './playbackPosition';

const loop = { startSeconds: 2, endSeconds: 4 };
const anchor = (offset: number, preview = false, withLoop = true): PlayAnchor => ({ start: 10, offset, preview, loop: withLoop ? loop : null });

describe('the live position', () => {
  it.each([
    ['plays on from its offset', anchor(2.5), 11, 3.5],
    ['wraps at the loop end', anchor(3.5), 11, 2.5],
    ['wraps more than once', anchor(3), 15.5, 2.5],
    ['a preview does not wrap', anchor(3.5, true), 11, 4.5],
    ['never passes the recording', anchor(9, false, false), 12, 10],
    ['waits for the start', anchor(2.5), 9.99, 2.5],
  ])('%s', (_name, at, now, expected) => {
    expect(livePosition(at, now, 10)).toBeCloseTo(expected, 9);
  });
});

describe('where Play starts', () => {
  it.each([
    ['at the position', 5, null, 5],
    ['over again at the end', 10, null, 0],
    ['inside the loop it stays', 3, loop, 3],
    ['before the loop it jumps in', 1, loop, 2],
    ['at the loop end it starts over', 4, loop, 2],
  ])('%s', (_name, position, range, expected) => {
    expect(playFrom(position, 10, range)).toBe(expected);
  });
});

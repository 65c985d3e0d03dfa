import { describe, expect, it } from 'vitest';
import { boundedLoop } from './loopBound';

describe('boundedLoop', () => {
  const loop = (startSeconds: number, endSeconds: number) => ({ startSeconds, endSeconds });
  it.each([
    ['a loop of 10..20 s in a 15 s song ends at 15 s', loop(10, 20), 15, loop(10, 15)],
    ['a loop of 16..20 s in a 15 s song is removed', loop(16, 20), 15, null],
    ['a loop starting at the end is removed', loop(15, 16), 15, null],
    ['no loop stays none', null, 15, null],
  ])('%s', (_, given, song, expected) => {
    expect(boundedLoop(given, song)).toEqual(expected);
  });

  it('a loop inside the song is left as the same object', () => {
    const inside = loop(1, 15);
    expect(boundedLoop(inside, 15)).toBe(inside);
  });
});

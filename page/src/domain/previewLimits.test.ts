import { describe, expect, it } from 'vitest';
import { previewLimitProblem } from './previewLimits';

// The sentences the user reads, written out: a changed text must fail here.
const NOT_MONO_OR_STEREO = 'Preview supports mono or stereo audio.';
const TOO_LARGE = 'This recording is too large to preview. Try a shorter copy.';
const TOO_LONG = 'Preview supports songs up to 10 minutes long.';

describe('previewLimitProblem', () => {
  it.each<[string, [number, number?, number?], string | null]>([
    ['ten minutes of stereo', [600, 2], null],
    ['601 s', [601, 1], TOO_LONG],
    ['no length', [0], TOO_LONG],
    ['an unknown length', [Number.NaN], TOO_LONG],
    ['three channels', [10, 3], NOT_MONO_OR_STEREO],
    ['a long file of three channels: the length decides first', [601, 3], TOO_LONG],
    ['590 s stereo decoded at 48 kHz', [590, 2, 590 * 48_000], null],
    ['590 s stereo decoded at 96 kHz', [590, 2, 590 * 96_000], TOO_LARGE],
  ])('%s', (_, args, problem) => {
    expect(previewLimitProblem(...args)).toBe(problem);
  });
});

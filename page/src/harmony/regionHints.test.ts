import { describe, expect, it } from 'vitest';
import { buildRegionHints } from './regionHints';

const grid = (bpm: number, phaseSeconds: number) => ({ enabled: false, bpm, phaseSeconds, subdivision: 1, strength: 0 });
const halfBeats = Array.from({ length: 20 }, (_, i) => 0.25 + i * 0.5);

describe('buildRegionHints', () => {
  it.each([
    ['phase +0.25 s', grid(120, 0.25), halfBeats],
    ['phase −0.25 s starts at the first beat not before 0', grid(120, -0.25), halfBeats],
    ['a disabled grid still guides', { ...grid(120, 0), enabled: false }, Array.from({ length: 20 }, (_, i) => i * 0.5)],
    ['a tempo outside 20..400 gives none', grid(401, 0), []],
    ['no grid gives none', null, []],
  ])('guides: %s', (_name, quantization, guides) => {
    expect(buildRegionHints('k|h1', 10, [], [], [], quantization).guides).toEqual(guides);
  });

  it('keeps usable times once, to the millisecond, ascending', () => {
    const hints = buildRegionHints(
      'src|h1',
      10,
      [{ seconds: 5.0004 }, { seconds: 5.0001 }, { seconds: 2 }, { seconds: 10.5 }, { seconds: Number.NaN }],
      [
        { start: 4, end: 6 },
        { start: 6, end: 12 },
      ],
      [],
      undefined,
    );
    expect(hints).toMatchObject({ layoutKey: 'src|h1', markers: [2, 5], chords: [4, 6] });
  });

  it('keeps notes inside the voice in their order, unrounded, dropping empty and outlying ones', () => {
    const notes = [
      { startSeconds: 3.12345, endSeconds: 3.5 },
      { startSeconds: 1, endSeconds: 1 },
      { startSeconds: 9.5, endSeconds: 10.2 },
      { startSeconds: -0.1, endSeconds: 0.4 },
      { startSeconds: 0.5, endSeconds: 0.9 },
    ];
    expect(buildRegionHints('x', 10, [], [], notes, null).notes).toEqual([
      [3.12345, 3.5],
      [0.5, 0.9],
    ]);
  });
});

import { describe, expect, it } from 'vitest';
import { barBandsPath, gridPaths, laneLinesPath } from './plotBackdrop';
import type { RulerTick } from './viewGeometry';

const time = { start: 10, span: 4 };
const pitch = { low: 60, high: 61 };
const tick = (seconds: number, major: boolean, subdivision: boolean): RulerTick => ({ seconds, label: '', major, subdivision, title: '' });

describe('plot backdrop', () => {
  it('draws a line along each lane\'s lower edge', () => {
    expect(laneLinesPath(pitch)).toBe('M0 18H1000M0 36H1000');
  });

  it('draws the bar bands as one path across the lanes', () => {
    expect(barBandsPath([{ startSeconds: 10, endSeconds: 11 }, { startSeconds: 12, endSeconds: 13.5 }], time, pitch)).toBe(
      'M0 0H250V36H0zM500 0H875V36H500z',
    );
  });

  it('gives each look of grid line one path: beats, subdivisions, bar starts', () => {
    const paths = gridPaths([tick(10, true, false), tick(11, false, false), tick(11.5, false, true), tick(12, false, false)], time, pitch);
    expect(paths.map(({ d, major, subdivision }) => [d, major, subdivision])).toEqual([
      ['M250 0V36M500 0V36', false, false],
      ['M375 0V36', false, true],
      ['M0 0V36', true, false],
    ]);
  });
});

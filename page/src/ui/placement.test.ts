import { describe, expect, it } from 'vitest';
import { placeFloating } from './placement';

const viewport = { left: 0, top: 0, width: 1000, height: 800 };

describe('placeFloating', () => {
  it.each([
    {
      name: 'opens below an anchor with room below',
      anchor: { left: 100, top: 100, width: 80, height: 30 },
      layer: { width: 200, height: 150 },
      expected: { left: 100, top: 136, side: 'bottom' },
    },
    {
      name: 'opens above when it does not fit below and there is more room above',
      anchor: { left: 100, top: 700, width: 80, height: 30 },
      layer: { width: 200, height: 150 },
      expected: { left: 100, top: 544, side: 'top' },
    },
    {
      name: 'a layer taller than either side opens below when below is at least above, clamped 8 px inside',
      anchor: { left: 100, top: 380, width: 80, height: 30 },
      layer: { width: 200, height: 700 },
      expected: { left: 100, top: 92, side: 'bottom' },
    },
    {
      name: 'a tall layer with more room above opens above and is clamped to the top margin',
      anchor: { left: 100, top: 600, width: 80, height: 30 },
      layer: { width: 200, height: 700 },
      expected: { left: 100, top: 8, side: 'top' },
    },
    {
      name: 'near the right edge with align start it is pushed left to stay 8 px inside',
      anchor: { left: 950, top: 100, width: 40, height: 30 },
      layer: { width: 224, height: 100 },
      expected: { left: 768, top: 136, side: 'bottom' },
    },
    {
      name: 'with align end its right edge lines up with the anchor',
      anchor: { left: 700, top: 100, width: 40, height: 30 },
      layer: { width: 224, height: 100 },
      align: 'end' as const,
      expected: { left: 516, top: 136, side: 'bottom' },
    },
    {
      name: 'never starts left of the margin',
      anchor: { left: 2, top: 100, width: 40, height: 30 },
      layer: { width: 224, height: 100 },
      align: 'end' as const,
      expected: { left: 8, top: 136, side: 'bottom' },
    },
  ])('$name', ({ anchor, layer, expected, align }) => {
    expect(placeFloating(anchor, layer, viewport, align ?? 'start')).toEqual(expected);
  });

  it('a point layer with gap 0 sits right at the point, inside a shifted viewport', () => {
    const shifted = { left: 50, top: 40, width: 400, height: 300 };
    expect(placeFloating({ left: 120, top: 90, width: 0, height: 0 }, { width: 100, height: 50 }, shifted, 'start', 0)).toEqual({
      left: 120,
      top: 90,
      side: 'bottom',
    });
    expect(placeFloating({ left: 20, top: 10, width: 0, height: 0 }, { width: 100, height: 50 }, shifted, 'start', 0)).toEqual({
      left: 58,
      top: 48,
      side: 'bottom',
    });
  });
});

import { describe, expect, it } from 'vitest';
import { adjacentMarker, markerDragSeconds, markerHue, newMarkerId, saveMarker, sortMarkers, validateMarkers, visibleMarkers } from './markers';

const marker = (id: string, seconds: number, label = id) => ({ id, label, seconds });

describe('markers', () => {
  it('orders markers at the same second by id', () => {
    expect(sortMarkers([marker('b', 2), marker('c', 1), marker('a', 2)]).map((m) => m.id)).toEqual(['c', 'a', 'b']);
  });

  it.each([
    ['Chorus', 323],
    [' chorus ', 323],
  ])('markerHue(%j) is %d', (label, hue) => {
    expect(markerHue(label)).toBe(hue);
  });

  it.each([
    ['a good list', [marker('a', 0), marker('b', 10)], true],
    ['a duplicate id', [marker('a', 0), marker('a', 1)], false],
    ['an 81-character label', [marker('a', 1, 'x'.repeat(81))], false],
    ['an 80-character label', [marker('a', 1, 'x'.repeat(80))], true],
    ['a blank label', [marker('a', 1, '   ')], false],
    ['a position past the end', [marker('a', 10.001)], false],
    ['an empty id', [marker('', 1, 'x')], false],
    ['a 101-character id', [marker('x'.repeat(101), 1)], false],
    ['a non-finite position', [marker('a', Number.NaN)], false],
    ['500 markers', Array.from({ length: 500 }, (_, i) => marker(`m${i}`, 1)), true],
    ['501 markers', Array.from({ length: 501 }, (_, i) => marker(`m${i}`, 1)), false],
    ['not a list', { a: marker('a', 1) }, false],
  ])('validateMarkers: %s', (_name, value, ok) => {
    expect(validateMarkers(value, 10)).toBe(ok);
  });

  it('skips a marker within 20 ms of the position when looking for the next or previous', () => {
    const list = [marker('a', 9.97), marker('b', 10.01), marker('c', 10.03)];
    expect(adjacentMarker(list, 10, 1)?.id).toBe('c');
    expect(adjacentMarker(list, 10, -1)?.id).toBe('a');
    expect(adjacentMarker(list, 10.03, 1)).toBeNull();
  });

  it('drags within the song and shows the preview in place of the marker', () => {
    expect(markerDragSeconds(5, 100, 1000, 20, 10)).toBe(7);
    expect(markerDragSeconds(5, 1000, 1000, 20, 10)).toBe(10);
    expect(markerDragSeconds(5, 100, 0, 20, 10)).toBe(5);
    const shown = visibleMarkers([marker('a', 1), marker('b', 5)], { id: 'a', seconds: 6 }, 4, 3);
    expect(shown.map((m) => [m.id, m.shownSeconds])).toEqual([['a', 6], ['b', 5]]);
  });

  it.each([
    ['81 characters', 'x'.repeat(81), 5],
    ['a blank label', '   ', 5],
    ['a time past the end', 'Outro', 10.001],
    ['a time before the start', 'Intro', -0.001],
    ['no time', 'Intro', Number.NaN],
  ])('refuses to save %s', (_case, label, seconds) => {
    expect(saveMarker([marker('a', 1)], { id: 'n', label, seconds }, 10)).toBeNull();
  });

  it('saves a trimmed label, replacing the marker of the same id, in order', () => {
    const saved = saveMarker([marker('a', 1), marker('b', 4)], { id: 'b', label: '  Bridge ', seconds: 0.5 }, 10);
    expect(saved).toEqual([{ id: 'b', label: 'Bridge', seconds: 0.5 }, marker('a', 1)]);
  });

  it('makes ids from a UUID, or from the time and a counter without one', () => {
    expect(newMarkerId(3, { randomUUID: () => 'uuid' })).toBe('uuid');
    expect(newMarkerId(3, {})).toMatch(/^marker-\d+-3$/);
  });
});

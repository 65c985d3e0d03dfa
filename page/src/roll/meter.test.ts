import { describe, expect, it } from 'vitest';
import {
  barAt,
  barAtSeconds,
  barOneSeconds,
  barsBetween,
  beatTicks,
  meterOfView,
  normalizeMeter,
  pulseText,
  validShortBars,
  canSetShortBar,
  shortBarResetHint,
  shortBarsThatFit,
  withShortBar,
} from './meter';

const m = (numerator: number, denominator: number) => ({ numerator, denominator });
const withShortBar3 = { meter: m(4, 4), shortBars: [{ bar: 3, ...m(2, 4) }] };

describe('meter validation', () => {
  it.each([
    ['no meter, 3 beats', { beatsPerBar: 3 }, m(3, 4)],
    ['no meter, 32 beats', { beatsPerBar: 32 }, m(32, 4)],
    ['no meter, 33 beats', { beatsPerBar: 33 }, m(4, 4)],
    ['no meter, 40 beats', { beatsPerBar: 40 }, m(4, 4)],
    ['a meter of 32 pulses', { meter: m(32, 16) }, m(32, 16)],
    ['a meter of 33 pulses', { meter: m(33, 16) }, m(4, 4)],
    ['a meter wins', { meter: m(6, 8), beatsPerBar: 3 }, m(6, 8)],
    ['an invalid meter', { meter: m(5, 3) }, m(4, 4)],
    ['nothing', undefined, m(4, 4)],
  ])('meterOfView: %s', (_name, view, meter) => {
    expect(meterOfView(view)).toEqual(meter);
  });

  it.each([
    ['a short bar', [{ bar: 2, ...m(3, 4) }], true],
    ['a bar as long as the song bar', [{ bar: 2, ...m(4, 4) }], false],
    ['a repeated bar number', [{ bar: 2, ...m(3, 4) }, { bar: 2, ...m(2, 4) }], false],
    ['bar 0', [{ bar: 0, ...m(3, 4) }], false],
    ['an invalid signature', [{ bar: 2, ...m(3, 5) }], false],
    ['513 entries', Array.from({ length: 513 }, (_, i) => ({ bar: i + 1, ...m(3, 4) })), false],
  ])('validShortBars: %s', (_name, list, ok) => {
    expect(validShortBars(list, m(4, 4))).toBe(ok);
  });

  it('normalises specs, falling back to 4/4 and to no short bars', () => {
    expect(normalizeMeter(3)).toEqual({ meter: m(3, 4), shortBars: [] });
    expect(normalizeMeter({ meter: m(7, 3), shortBars: [] })).toEqual({ meter: m(4, 4), shortBars: [] });
    expect(normalizeMeter({ meter: m(4, 4), shortBars: [{ bar: 3, ...m(5, 4) }] }).shortBars).toEqual([]);
    expect(normalizeMeter({ meter: m(4, 4), shortBars: [{ bar: 9, ...m(1, 4) }, { bar: 3, ...m(2, 4) }] }).shortBars.map((b) => b.bar)).toEqual([3, 9]);
    expect(normalizeMeter('7/8' as never)).toEqual({ meter: m(4, 4), shortBars: [] });
  });

  it.each([
    [m(4, 4), '4 1/4 pulses per bar'],
    [m(6, 8), '2 dotted 1/4 pulses per bar'],
    [m(1, 8), '1 1/8 pulse per bar'],
    [m(12, 1), '4 grouped pulses per bar (3 whole notes each)'],
    [m(3, 4), '3 1/4 pulses per bar'],
  ])('pulseText(%j)', (meter, text) => {
    expect(pulseText(meter)).toBe(text);
  });
});

describe('bars', () => {
  it.each([
    ['bar 3 is the short one', 8.5, 3, 8, 10, true],
    ['bar 4 starts early', 10, 4, 10, 14, false],
    ['bar 5 follows', 14, 5, 14, 18, false],
    ['the pickup is bar −1', -0.5, -1, -4, 0, false],
    ['bar −2 before it', -4.5, -2, -8, -4, false],
    ['bar 2 before the short bar', 7.9, 2, 4, 8, false],
  ])('barAt: %s', (_name, q, bar, start, end, shortened) => {
    expect(barAt(q, withShortBar3)).toMatchObject({ bar, startQuarter: start, endQuarter: end, shortened });
  });

  it('barsBetween counts from the pickup to bar one and through short bars', () => {
    expect(barsBetween(-6, 15, withShortBar3).map((b) => [b.bar, b.startQuarter, b.shortened])).toEqual([
      [-2, -8, false],
      [-1, -4, false],
      [1, 0, false],
      [2, 4, false],
      [3, 8, true],
      [4, 10, false],
      [5, 14, false],
    ]);
    expect(barsBetween(0, 1e9, 4)).toHaveLength(20_000);
    expect(barsBetween(5, 5, 4)).toEqual([]);
  });

  it('barAtSeconds without a tempo uses position 0 and half a second a quarter', () => {
    expect(barAtSeconds(30, 0, 1, 4)).toMatchObject({ bar: 1, startSeconds: 1, endSeconds: 3 });
    expect(barAtSeconds(5.1, 120, 0, withShortBar3)).toMatchObject({ bar: 4, startSeconds: 5, endSeconds: 7 });
  });

  it('beatTicks in 6/8 at 120 BPM accent the two dotted pulses', () => {
    const ticks = beatTicks(0, 3, 120, 0, m(6, 8));
    expect(ticks.slice(0, 7).map((t) => [t.seconds, t.bar, t.unit, t.accent])).toEqual([
      [0, 1, 1, 'bar'],
      [0.25, 1, 2, 'subdivision'],
      [0.5, 1, 3, 'subdivision'],
      [0.75, 1, 4, 'pulse'],
      [1, 1, 5, 'subdivision'],
      [1.25, 1, 6, 'subdivision'],
      [1.5, 2, 1, 'bar'],
    ]);
    expect(ticks).toHaveLength(12);
    expect(beatTicks(0, 3, 0, 0, 4)).toEqual([]);
  });

  it('bar one may start before the recording', () => {
    expect(barOneSeconds(0.3, 120, -1)).toBeCloseTo(-0.2, 12);
    expect(beatTicks(0, 0.4, 120, -0.2, 4).map((t) => [t.bar, t.unit])).toEqual([[1, 2]]);
  });
});

describe('meter controls', () => {
  it('drops the short bars that no longer fit a new song meter, and says how many', () => {
    const shortBars = [{ bar: 3, ...m(2, 4) }, { bar: 5, ...m(3, 8) }];
    expect(shortBarsThatFit(shortBars, m(2, 4))).toEqual([shortBars[1]]);
    expect(shortBarResetHint(1)).toBe('Applying resets 1 short bar that no longer fits.');
    expect(shortBarResetHint(2)).toBe('Applying resets 2 short bars that no longer fit.');
  });

  it('replaces the entry of a bar in bar order, or removes it', () => {
    const shortBars = [{ bar: 3, ...m(2, 4) }, { bar: 7, ...m(3, 4) }];
    expect(withShortBar(shortBars, 5, m(1, 4)).map((entry) => entry.bar)).toEqual([3, 5, 7]);
    expect(withShortBar(shortBars, 3, m(3, 4))[0]).toEqual({ bar: 3, ...m(3, 4) });
    expect(withShortBar(shortBars, 3, null)).toEqual([shortBars[1]]);
  });

  const full = { meter: m(4, 4), shortBars: Array.from({ length: 512 }, (_, i) => ({ bar: i + 1, ...m(2, 4) })) };
  it.each([
    ['a pickup bar', -1, m(2, 4), withShortBar3, false],
    ['a shorter bar', 2, m(3, 4), withShortBar3, true],
    ['a full-length bar', 2, m(4, 4), withShortBar3, false],
    ['the same short entry', 3, m(2, 4), withShortBar3, false],
    ['a new length for a short bar', 3, m(3, 4), withShortBar3, true],
    ['a new short bar when 512 are short', 600, m(2, 4), full, false],
    ['a short bar already in a full list', 4, m(3, 4), full, true],
  ])('canSetShortBar: %s', (_name, bar, pending, spec, allowed) => {
    expect(canSetShortBar(bar, pending, spec)).toBe(allowed);
  });
});

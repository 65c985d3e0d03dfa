import { describe, expect, it } from 'vitest';
import { AUTOSAVE_INTERVAL_MS, AutosaveClock } from './autosave';

describe('the autosave clock', () => {
  it.each<[string, number, boolean, boolean, boolean, number]>([
    // name, now, dirty, ready, taken, due afterwards
    ['not before its time', 179_999, true, true, false, 180_000],
    ['when due, dirty and ready', 180_000, true, true, true, 360_000],
    ['not while clean', 500_000, false, true, false, 180_000],
    ['not while something runs', 500_000, true, false, false, 180_000],
  ])('%s', (_name, now, dirty, ready, taken, due) => {
    const clock = new AutosaveClock(0);
    expect(clock.take(now, dirty, ready)).toBe(taken);
    expect(clock.due).toBe(due);
  });

  it('starts over from a save or open', () => {
    const clock = new AutosaveClock(0);
    clock.saved(100_000);
    expect(clock.take(100_000 + AUTOSAVE_INTERVAL_MS - 1, true, true)).toBe(false);
    expect(clock.take(100_000 + AUTOSAVE_INTERVAL_MS, true, true)).toBe(true);
  });
});

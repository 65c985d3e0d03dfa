import { act, createElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { AUTO_APPLY_DELAY_MS, AutoApplyScheduler, useAutoApply } from './autoApply';

/** A scheduler whose one timer fires only when the test says so. */
function manual() {
  let armed: (() => void) | null = null;
  const scheduler = new AutoApplyScheduler((callback) => {
    armed = callback;
    return () => {
      armed = null;
    };
  });
  const runs: string[] = [];
  const fire = () => {
    const callback = armed;
    armed = null;
    callback?.();
  };
  const isArmed = () => armed !== null;
  return { scheduler, runs, fire, isArmed, run: (key: string) => () => runs.push(key) };
}

describe('AutoApplyScheduler', () => {
  it('runs once per key, and a new key gets a new attempt', () => {
    const { scheduler, runs, fire, run, isArmed } = manual();
    scheduler.update('a', true, run('a'));
    fire();
    scheduler.update('a', true, run('a'));
    expect(isArmed()).toBe(false);
    scheduler.update('b', true, run('b'));
    fire();
    expect(runs).toEqual(['a', 'b']);
  });

  it('a change before the timer fires restarts the wait and only the last run happens', () => {
    const { scheduler, runs, fire, run } = manual();
    scheduler.update('a', true, run('a'));
    scheduler.update('b', true, run('b'));
    fire();
    expect(runs).toEqual(['b']);
  });

  it('returning to a failed key after another one gives it a new attempt', () => {
    const { scheduler, runs, fire, run } = manual();
    scheduler.update('S', true, run('S'));
    fire();
    scheduler.update('T', false, run('T'));
    scheduler.update('S', true, run('S'));
    fire();
    expect(runs).toEqual(['S', 'S']);
  });

  it('disabled updates arm nothing but still remember the key', () => {
    const { scheduler, isArmed } = manual();
    scheduler.update('a', false, () => undefined);
    expect([isArmed(), scheduler.key, scheduler.attempted]).toEqual([false, 'a', false]);
  });

  it('a manual apply spends its key and disarms the timer', () => {
    const { scheduler, runs, fire, run, isArmed } = manual();
    scheduler.update('a', true, run('a'));
    scheduler.attemptedKey('a');
    expect(isArmed()).toBe(false);
    scheduler.update('a', true, run('a'));
    fire();
    expect(runs).toEqual([]);
  });

  it('cancel disarms without spending the key', () => {
    const { scheduler, runs, fire, run } = manual();
    scheduler.update('a', true, run('a'));
    scheduler.cancel();
    fire();
    scheduler.update('a', true, run('a'));
    fire();
    expect(runs).toEqual(['a']);
  });
});

describe('useAutoApply', () => {
  it('holds the apply while a pointer is down and arms it again on release, without rendering its host', () => {
    vi.useFakeTimers();
    const runs: string[] = [];
    const run = () => void runs.push('a');
    let renders = 0;
    function Host() {
      renders += 1;
      useAutoApply('a', true, run);
      return null;
    }
    render(createElement(Host));
    const rendered = renders;
    act(() => void window.dispatchEvent(new Event('pointerdown')));
    act(() => void vi.advanceTimersByTime(2 * AUTO_APPLY_DELAY_MS));
    expect(runs).toEqual([]);
    act(() => void window.dispatchEvent(new Event('pointerup')));
    act(() => void vi.advanceTimersByTime(AUTO_APPLY_DELAY_MS));
    expect([runs, renders]).toEqual([['a'], rendered]);
    vi.useRealTimers();
  });
});

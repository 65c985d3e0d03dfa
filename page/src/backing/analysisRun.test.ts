import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeWorker } from '../testing/fakeWorker';
import { analysisRunner } from './analysisRun';

function setup(timeoutMs: number | null = 30_000) {
  const workers: FakeWorker[] = [];
  const onEnd = vi.fn();
  const runner = analysisRunner<number>({
    start: () => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    },
    timeoutMs,
    read: (reply) => (reply as { result?: number }).result ?? null,
    onEnd,
  });
  return { workers, onEnd, runner };
}

afterEach(() => vi.useRealTimers());

describe('analysisRunner', () => {
  it.each([
    ['a reply', (w: FakeWorker) => w.reply({ result: 7 }), 7],
    ['an error reply', (w: FakeWorker) => w.reply({ error: true }), null],
    ['a worker error', (w: FakeWorker) => w.fail(), null],
  ])('ends a run on %s and terminates its worker', (_name, answer, result) => {
    const { workers, onEnd, runner } = setup();
    runner.run({ samples: 1 }, []);
    expect(workers[0].posted).toEqual([{ samples: 1 }]);
    answer(workers[0]);
    expect(onEnd.mock.calls).toEqual([[result]]);
    expect(workers[0].terminated).toBe(true);
  });

  it('gives up at its time limit, and a reply after that is dropped', () => {
    vi.useFakeTimers();
    const { workers, onEnd, runner } = setup(30_000);
    runner.run({}, []);
    vi.advanceTimersByTime(29_999);
    expect(onEnd).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onEnd.mock.calls).toEqual([[null]]);
    expect(workers[0].terminated).toBe(true);
    workers[0].reply({ result: 3 });
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it('waits without a limit when it has none', () => {
    vi.useFakeTimers();
    const { workers, onEnd, runner } = setup(null);
    runner.run({}, []);
    vi.advanceTimersByTime(600_000);
    expect(onEnd).not.toHaveBeenCalled();
    workers[0].reply({ result: 120 });
    expect(onEnd.mock.calls).toEqual([[120]]);
  });

  it('replaces a run: the old worker is terminated and its late reply dropped', () => {
    const { workers, onEnd, runner } = setup();
    runner.run({ n: 1 }, []);
    runner.run({ n: 2 }, []);
    expect(workers[0].terminated).toBe(true);
    workers[0].reply({ result: 1 });
    expect(onEnd).not.toHaveBeenCalled();
    workers[1].reply({ result: 2 });
    expect(onEnd.mock.calls).toEqual([[2]]);
  });

  it('ends with no result when the worker cannot start, and stop ends a run silently', () => {
    const onEnd = vi.fn();
    analysisRunner({ start: () => { throw new Error('no workers'); }, timeoutMs: 10, read: () => 1, onEnd }).run({}, []);
    expect(onEnd.mock.calls).toEqual([[null]]);
    const { workers, onEnd: silent, runner } = setup();
    runner.run({}, []);
    runner.stop();
    workers[0].reply({ result: 5 });
    expect(workers[0].terminated).toBe(true);
    expect(silent).not.toHaveBeenCalled();
  });
});

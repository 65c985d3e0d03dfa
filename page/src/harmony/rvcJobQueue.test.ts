import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RvcProgress } from '../domain/audio';
import { RvcJobQueue, type RvcJob } from './rvcJobQueue';
import { rvcRunner } from './rvcRun';
import { decodeFloatWav, installFakeDesktop, wavOf } from './testing/fakeDesktop';

// The sentences the user reads, written out: a changed text must fail here.
const WRONG_SHAPE = 'RVC returned the wrong duration or channels.';

const RATE = 8000;
const hints = { layoutKey: 'src|h1', markers: [], chords: [], guides: [], notes: [] };
const job = (key: string, length = 4): RvcJob => ({
  scope: `scope|${key}`,
  key,
  samples: new Float32Array(length).fill(0.25),
  sampleRate: RATE,
  modelKey: 'rvc1-0123456789abcdef',
  hints,
});
// A few turns of the event loop: enough for a settled answer to be handled and for any
// job it would start to be invoked (the queue starts jobs on the next turn).
const turns = async () => {
  for (let i = 0; i < 3; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};
const wanted = (...jobs: RvcJob[]) => new Map(jobs.map((entry) => [entry.key, entry]));

let desktop: ReturnType<typeof installFakeDesktop>;
let progress: [string, RvcProgress][];
let queue: RvcJobQueue;
const changed = vi.fn();

beforeEach(() => {
  desktop = installFakeDesktop();
  progress = [];
  changed.mockClear();
  queue = new RvcJobQueue(rvcRunner(decodeFloatWav, (entry, record) => progress.push([entry.key, record])), changed);
});
afterEach(() => {
  queue.dispose();
  desktop.uninstall();
});

describe('RvcJobQueue over the desktop client', () => {
  it('runs one job at a time in the order of the voices, and matches progress by job id', async () => {
    queue.reconcile(wanted(job('a'), job('b')));
    const first = await desktop.next('rvc_harmony');
    desktop.emit('rvc-progress', { jobId: 'someone-else', progress: { done: 9 } });
    desktop.emit('rvc-progress', { jobId: first.headers['x-rvc-job'], progress: { done: 1, total: 2 } });
    expect(desktop.named('rvc_harmony')).toHaveLength(1);
    expect(first.headers['x-rvc-model']).toBe('rvc1-0123456789abcdef');
    first.answer(wavOf([0.5, 0.5, 0.5, 0.5], RATE));
    const second = await desktop.next('rvc_harmony', 2);
    expect(queue.results.get('a')).toEqual({ value: new Float32Array([0.5, 0.5, 0.5, 0.5]) });
    expect(progress).toEqual([['a', { done: 1, total: 2 }]]);
    expect(second.headers['x-rvc-job']).not.toBe(first.headers['x-rvc-job']);
  });

  it('a job no longer wanted is aborted and cancelled in the core, and nothing else starts', async () => {
    queue.reconcile(wanted(job('a')));
    const running = await desktop.next('rvc_harmony');
    queue.reconcile(wanted());
    const cancel = await desktop.next('cancel_rvc');
    expect(cancel.args).toEqual({ request: { jobId: running.headers['x-rvc-job'] } });
    running.answer(wavOf([1, 1, 1, 1], RATE));
    await turns();
    expect(queue.results.size).toBe(0);
    expect(desktop.named('rvc_harmony')).toHaveLength(1);
    expect(changed).not.toHaveBeenCalled();
  });

  it('a failed job keeps its error while its key stays, and runs again once the key left and came back', async () => {
    queue.reconcile(wanted(job('a')));
    (await desktop.next('rvc_harmony')).refuse({ code: 'io', operation: 'rvc_harmony', message: 'The local RVC files could not be read or written.' });
    await vi.waitFor(() => expect(queue.results.get('a')).toEqual({ error: 'The local RVC files could not be read or written.' }));
    queue.reconcile(wanted(job('a')));
    queue.pump();
    expect(desktop.named('rvc_harmony')).toHaveLength(1);
    queue.reconcile(wanted());
    queue.reconcile(wanted(job('a')));
    await desktop.next('rvc_harmony', 2);
  });

  it.each([
    ['a shorter answer', wavOf([1, 1, 1], RATE)],
    ['a stereo answer', wavOf([1, 1, 1, 1], RATE, 2)],
  ])('%s fails with the shape message', async (_name, answer) => {
    queue.reconcile(wanted(job('a')));
    (await desktop.next('rvc_harmony')).answer(answer);
    await vi.waitFor(() => expect(queue.results.get('a')).toEqual({ error: WRONG_SHAPE }));
  });

  it('a disposed queue ignores a late answer and starts nothing', async () => {
    queue.reconcile(wanted(job('a'), job('b')));
    const running = await desktop.next('rvc_harmony');
    queue.dispose();
    running.answer(wavOf([1, 1, 1, 1], RATE));
    await desktop.next('cancel_rvc');
    await turns();
    expect(queue.results.size).toBe(0);
    expect(desktop.named('rvc_harmony')).toHaveLength(1);
  });
});

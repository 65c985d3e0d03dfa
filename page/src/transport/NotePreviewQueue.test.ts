import { describe, expect, it, vi } from 'vitest';
import { NotePreviewQueue } from './NotePreviewQueue';

// Each job waits on its own gate; settling the gates in order drives the queue.
function gatedQueue() {
  const gates = new Map<string, { resolve: () => void; reject: (failure: unknown) => void }>();
  const started: string[] = [];
  const played: string[] = [];
  const failed = vi.fn();
  const queue = new NotePreviewQueue<string>(async (value, isCurrent) => {
    started.push(value);
    await new Promise<void>((resolve, reject) => gates.set(value, { resolve, reject }));
    if (isCurrent()) played.push(value);
  }, failed);
  const settle = async (value: string, failure?: unknown) => {
    await vi.waitFor(() => expect(gates.has(value)).toBe(true));
    if (failure === undefined) gates.get(value)!.resolve();
    else gates.get(value)!.reject(failure);
  };
  return { queue, started, played, failed, settle };
}

describe('NotePreviewQueue', () => {
  it('runs the running job to its end but plays only the later of two requests', async () => {
    const { queue, started, played, settle } = gatedQueue();
    queue.submit('a');
    queue.submit('b');
    await settle('a');
    await settle('b');
    await vi.waitFor(() => expect(played).toEqual(['b']));
    expect(started).toEqual(['a', 'b']);
  });

  it('keeps one waiting job: a newer submit replaces it instead of queueing behind it', async () => {
    const { queue, started, played, settle } = gatedQueue();
    queue.submit('a');
    queue.submit('b');
    queue.submit('c');
    await settle('a');
    await settle('c');
    await vi.waitFor(() => expect(played).toEqual(['c']));
    expect(started).toEqual(['a', 'c']);
  });

  it.each([
    ['a newer request', (queue: NotePreviewQueue<string>) => queue.submit('b')],
    ['a cancel', (queue: NotePreviewQueue<string>) => queue.cancel()],
  ])('ignores the failure of a job voided by %s', async (_name, voidIt) => {
    const { queue, failed, settle } = gatedQueue();
    queue.submit('a');
    voidIt(queue);
    await settle('a', new Error('gone'));
    queue.submit('after');
    await settle('after');
    expect(failed).not.toHaveBeenCalled();
  });

  it('reports a failure of the current job and keeps working after it', async () => {
    const { queue, played, failed, settle } = gatedQueue();
    queue.submit('a');
    await settle('a', new Error('broken'));
    await vi.waitFor(() => expect(failed).toHaveBeenCalledWith(new Error('broken')));
    queue.submit('b');
    await settle('b');
    await vi.waitFor(() => expect(played).toEqual(['b']));
  });

  it('drops the waiting job on cancel', async () => {
    const { queue, started, played, settle } = gatedQueue();
    queue.submit('a');
    queue.submit('b');
    queue.cancel();
    await settle('a');
    queue.submit('c');
    await settle('c');
    await vi.waitFor(() => expect(played).toEqual(['c']));
    expect(started).toEqual(['a', 'c']);
  });
});

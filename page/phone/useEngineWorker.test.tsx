import { useEffect } from 'react';
import { describe, expect, it } from 'vitest';
import { FakeWorker } from '../src/testing/fakeWorker';
import { render, rerender } from '../src/testing/render';
import { type EngineRequest } from './engineClient';
import { useEngineWorker } from './useEngineWorker';

// The sentences the user reads, written out: a changed text must fail here.
const EDITOR_CLOSED = 'Editor closed.';

function Host({ start, onRequest }: { start: () => FakeWorker; onRequest: (request: EngineRequest) => void }) {
  const request = useEngineWorker(start);
  useEffect(() => onRequest(request), [request, onRequest]);
  return null;
}

describe('useEngineWorker', () => {
  it('starts one worker on mount and ends it on unmount, rejecting its pending requests', async () => {
    const started: FakeWorker[] = [];
    const start = () => {
      const worker = new FakeWorker();
      started.push(worker);
      return worker;
    };
    let request: EngineRequest | null = null;
    const onRequest = (r: EngineRequest) => void (request = r);
    render(<Host start={start} onRequest={onRequest} />);
    expect(started).toHaveLength(1);
    const pending = request!('render', { settings: {} });
    expect(started[0].message).toMatchObject({ id: 1, op: 'render' });
    rerender(<></>);
    expect(started[0].terminated).toBe(true);
    await expect(pending).rejects.toThrow(EDITOR_CLOSED);
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { type JobScope, serveOneJob } from './workerShell';

function fakeScope() {
  const posted: unknown[] = [];
  const scope: JobScope = { onmessage: null, postMessage: (m) => posted.push(m) };
  const send = (data: unknown) => scope.onmessage?.({ data } as MessageEvent);
  return { scope, posted, send };
}

describe('serveOneJob', () => {
  it.each([
    { name: 'a result', run: (d: unknown) => ({ twice: (d as number) * 2 }), reply: { twice: 6 } },
    {
      name: 'a thrown check as the error reply, without its text',
      run: () => {
        throw new Error('Invalid beat grid.');
      },
      reply: { error: true },
    },
  ])('answers exactly one message with $name', ({ run, reply }) => {
    const { scope, posted, send } = fakeScope();
    serveOneJob<unknown>(run, { error: true }, scope);
    send(3);
    send(4);
    expect(posted).toEqual([reply]);
  });
});

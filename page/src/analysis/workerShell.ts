// The envelope every analysis worker shares: one job a worker, one message in, one reply
// out, no progress. Whatever the job throws, its own checks included, becomes the worker's
// error reply; the thrown text never reaches the page.

/** The part of a dedicated worker's global scope the envelope uses. */
export interface JobScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
}

export function serveOneJob<Reply>(
  run: (data: unknown) => Reply,
  errorReply: Reply,
  scope: JobScope = self as unknown as JobScope,
): void {
  scope.onmessage = (event) => {
    scope.onmessage = null;
    let reply: Reply;
    try {
      reply = run(event.data);
    } catch {
      reply = errorReply;
    }
    scope.postMessage(reply);
  };
}


// Headless Chromium driven over its DevTools pipe with nothing but page scripts, for
// benchmarks whose traffic a test driver would otherwise mirror. A Playwright context turns
// on the DevTools network domain for the page and its workers, so Chromium copies every
// WebSocket frame, base64-encoded, to the driver: with 16 live streams some 1,500 frames and
// 16 MB of JSON a second that the app never produces, on the same cores as the threads being
// measured. Here no domain is enabled at all; only the calls below are made.
import { spawn } from 'node:child_process';

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding',
  '--disable-component-update',
  '--disable-sync',
  // Stands in for the click a user makes before playing.
  '--autoplay-policy=no-user-gesture-required',
  '--remote-debugging-pipe',
];

/** Starts Chromium with this profile folder; `open(url)` gives a page to evaluate scripts in. */
export function launchBareChromium(profile) {
  // The pipe: Chromium reads commands from fd 3 and writes answers to fd 4, each one JSON
  // text ended by a NUL.
  const child = spawn('/usr/bin/chromium', [...FLAGS, `--user-data-dir=${profile}`, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const waiting = new Map();
  let nextId = 1;
  let pending = '';
  let ended = null;
  const endAll = (error) => {
    ended = error;
    for (const { reject } of waiting.values()) reject(error);
    waiting.clear();
  };
  child.once('exit', (code, signal) => endAll(new Error(`Chromium exited (${signal ?? code})`)));
  child.once('error', endAll);
  child.stdio[4].setEncoding('utf8');
  child.stdio[4].on('data', (text) => {
    const parts = (pending + text).split('\0');
    pending = parts.pop();
    for (const part of parts) {
      const message = JSON.parse(part);
      const call = waiting.get(message.id);
      if (!call) continue;
      waiting.delete(message.id);
      if (message.error) call.reject(new Error(message.error.message));
      else call.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      if (ended) return reject(ended);
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });

  return {
    async open(url) {
      const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      await send('Page.navigate', { url }, sessionId);
      const evaluate = async (expression) => {
        const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
        if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
        return result.value;
      };
      return {
        /** The value of an expression, awaited when it is a promise; a thrown error rejects. */
        evaluate,
        /** Waits until the page has an element matching the selector. */
        async waitForSelector(selector, ms = 30_000) {
          const by = Date.now() + ms;
          // The blank page may still be there, or be torn down under the call.
          const present = `Boolean(document.querySelector(${JSON.stringify(selector)}))`;
          while (!(await evaluate(present).catch(() => false))) {
            if (Date.now() > by) throw new Error(`${selector} did not appear within ${ms} ms`);
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
        },
      };
    },
    async close() {
      if (ended) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      await send('Browser.close').catch(() => {});
      await exited;
    },
  };
}

// What the page's tapped output heard, for suites that check a track by ear: the frames heard
// so far and the RMS of both channels after a given frame, read from the newest context.
import { waitFor } from './harness.mjs';

// RMS below which the output counts as silent.
export const SILENT = 1e-4;

/** Runs in the page, after the output tap is installed. */
export function watchOutput() {
  const blocks = () => window.__taps[window.__taps.length - 1]?.blocks ?? [];
  window.__heardFrames = () => blocks().reduce((n, b) => n + b.left.length, 0);
  // The RMS of both channels over the output heard after frame `from`.
  window.__rmsAfter = (from) => {
    let at = 0;
    let sum = 0;
    let count = 0;
    for (const b of blocks()) {
      for (let i = 0; i < b.left.length; i += 1, at += 1) {
        if (at < from) continue;
        sum += b.left[i] * b.left[i] + b.right[i] * b.right[i];
        count += 2;
      }
    }
    return count === 0 ? 0 : Math.sqrt(sum / count);
  };
  window.__rate = () => window.__taps[window.__taps.length - 1]?.rate ?? 0;
}

/** Waits until `seconds` more of output have been heard, and answers where that stretch began. */
export async function hearMore(session, seconds) {
  const from = await session.execute('return window.__heardFrames()');
  await waitFor(session, `return window.__heardFrames() >= ${from} + ${seconds} * window.__rate()`, 20000);
  return from;
}

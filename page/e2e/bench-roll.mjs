// The piano roll's drawing benchmark: headless Chromium at a device pixel ratio of 2 over a
// ten-minute song of 3,000 notes and 30,000 analysis and render frames. Each frame's time is
// React's render and commit of the plot plus the style and layout it forces; the browser's
// own painting is not in it. Prints p50 and p95 of each case against the 16 ms frame, and
// fails when a p95 misses it or the plot redraws while the playhead moves with follow off.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPages, launchChromium, serve } from './host.mjs';

const FRAME_MS = 16;
const WARM_UP = 10;
const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(resolve(here, '../..'), 'build/page/bench');

await buildTestPages(outDir);
const { server, origin } = await serve(outDir, 'rollBench.html');
const profile = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const context = await launchChromium(profile, { deviceScaleFactor: 2 });
const page = await context.newPage();
// `node e2e/bench-roll.mjs notes` (or curves) times that part of the plot alone.
const only = process.argv[2];
await page.goto(`${origin}/rollBench.html${only ? `?layers=${only}` : ''}`);
await page.waitForSelector('.pitch-lanes');

/**
 * Shows each window in turn, one a frame, and returns each frame's time in milliseconds. The
 * first `warmUp` frames are shown untimed: a remount's first frames time the compiler's first
 * passes over the plot's code, not the drawing.
 */
const timeFrames = (views, remount, warmUp = 0) =>
  page.evaluate(
    async ({ views, remount, warmUp }) => {
      const times = [];
      for (const [index, view] of views.entries()) {
        if (remount) window.rollBench.refresh();
        const t0 = performance.now();
        window.rollBench.show(view, remount);
        document.body.getBoundingClientRect();
        if (index >= warmUp) times.push(performance.now() - t0);
        await new Promise((done) => requestAnimationFrame(() => done()));
      }
      return times;
    },
    { views, remount, warmUp },
  );

/** Remounts the plot over one window a frame: 30 timed frames after the untimed warm-up. */
const fullRedraws = (view) => timeFrames(Array.from({ length: 30 + WARM_UP }, () => view), true, WARM_UP);
const zoom = Array.from({ length: 120 }, (_, i) => {
  // From 8 s out to the whole song and back, about the song's middle.
  const span = 8 * (600 / 8) ** (1 - Math.abs(i / 59.5 - 1));
  return { start: Math.max(0, Math.min(600 - span, 300 - span / 2)), span };
});
const pan = (span) => Array.from({ length: 120 }, (_, i) => ({ start: 100 + i * span * 0.02, span }));

const cases = [
  ['full redraw, whole song', await fullRedraws({ start: 0, span: 600 })],
  ['full redraw, 8 s', await fullRedraws({ start: 200, span: 8 })],
  ['zoom frames, 8 s to 600 s and back', await timeFrames(zoom, false)],
  ['pan frames at 8 s', await timeFrames(pan(8), false)],
  ['pan frames at 60 s', await timeFrames(pan(60), false)],
];

const percentile = (values, p) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
let failed = false;
for (const [name, times] of cases) {
  const p95 = percentile(times, 95);
  const ok = p95 <= FRAME_MS;
  failed ||= !ok;
  console.log(`${ok ? 'ok  ' : 'SLOW'} ${name}: p50 ${percentile(times, 50).toFixed(2)} ms, p95 ${p95.toFixed(2)} ms (${times.length} frames)`);
}

// Playing with follow off: the playhead's canvas repaints each frame; the plot must not.
const redraws = await page.evaluate(async () => {
  const before = window.rollBench.renders;
  window.rollBench.playing = true;
  await new Promise((done) => setTimeout(done, 1000));
  window.rollBench.playing = false;
  return window.rollBench.renders - before;
});
failed ||= redraws !== 0;
console.log(`${redraws === 0 ? 'ok  ' : 'FAIL'} plot redraws during 1 s of playing with follow off: ${redraws}`);

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
process.exit(failed ? 1 : 0);

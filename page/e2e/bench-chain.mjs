// The chain editor's selection benchmark: headless Chromium over the largest chain the model
// allows (16 lanes, 48 plugins). Each time is from a card's click to the end of the style and
// layout it forces, the drawer's inspector included; the browser's own painting is not in it.
// Prints p50 and p95 against the 16 ms frame and fails when the p95 misses it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPages, launchChromium, serve } from './host.mjs';

const FRAME_MS = 16;
const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(resolve(here, '../..'), 'build/page/bench-chain');

await buildTestPages(outDir);
const { server, origin } = await serve(outDir, 'chain.html');
const profile = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const context = await launchChromium(profile, { viewport: { width: 1440, height: 900 } });
const page = await context.newPage();
await page.goto(`${origin}/chain.html?largest`);
await page.waitForSelector('.chain-card');

const times = await page.evaluate(async () => {
  const faces = [...document.querySelectorAll('.chain-card-face')];
  const out = [];
  for (let i = 0; i < 120; i++) {
    const face = faces[(i * 7) % faces.length];
    const t0 = performance.now();
    face.click();
    document.body.getBoundingClientRect();
    out.push(performance.now() - t0);
    await new Promise((done) => requestAnimationFrame(() => done()));
  }
  return out;
});

const percentile = (values, p) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const p95 = percentile(times, 95);
const ok = p95 <= FRAME_MS;
console.log(`${ok ? 'ok  ' : 'SLOW'} selection change on 48 cards: p50 ${percentile(times, 50).toFixed(2)} ms, p95 ${p95.toFixed(2)} ms (${times.length} clicks)`);
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
process.exit(ok ? 0 : 1);

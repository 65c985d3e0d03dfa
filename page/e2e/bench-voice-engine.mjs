// The harmony voices' benchmark in headless Chromium: gating and caching eight three-minute
// voices at 44.1 kHz, and the longest main-thread task while the voice engine renders them.
// Fails when either misses its limit.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPages, launchChromium, serve } from './host.mjs';

const LIMITS = { gateMs: 300, longestTaskMs: 100 };
const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(resolve(here, '../..'), 'build/page/bench-voice-engine');

await buildTestPages(outDir);
const { server, origin } = await serve(outDir, 'voiceEngineBench.html');
const profile = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const context = await launchChromium(profile);
const page = await context.newPage();
page.setDefaultTimeout(300_000);
await page.goto(`${origin}/voiceEngineBench.html`);
await page.waitForSelector('#voice-engine-bench-ready[data-ready]', { state: 'attached' });
const result = await page.evaluate(() => window.benchHarmony());
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });

console.log('== page: eight harmony voices of a three-minute lead at 44.1 kHz');
console.log(`gating and caching ${result.gateMs.toFixed(0)} ms (limit ${LIMITS.gateMs} ms); gated again into new buffers ${result.regateMs.toFixed(0)} ms`);
console.log(`longest main-thread task while the voices render ${result.longestTaskMs.toFixed(0)} ms (limit ${LIMITS.longestTaskMs} ms); all rendered in ${result.renderMs.toFixed(0)} ms`);
const ok = Object.entries(LIMITS).every(([key, limit]) => result[key] <= limit);
console.log(ok ? 'harmony voices: within limits' : 'harmony voices: LIMIT MISSED');
process.exit(ok ? 0 : 1);

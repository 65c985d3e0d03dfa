// The export's benchmark in headless Chromium: a ten-minute stereo song at 48 kHz encoded to
// MP3 320 and to WAV 24 in the encoder worker, and mixed offline with the instrumental and
// every built-in effect through the mix worklet. Fails when a stage misses its limit.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPages, launchChromium, serve } from './host.mjs';

const LIMITS = { mp3: 60, wav: 2, mix: 20 };
const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(resolve(here, '../..'), 'build/page/bench-export');

await buildTestPages(outDir);
const { server, origin } = await serve(outDir, 'exportMix.html');
const profile = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const context = await launchChromium(profile);
const page = await context.newPage();
page.setDefaultTimeout(600_000);
await page.goto(`${origin}/exportMix.html`);
await page.waitForSelector('#export-mix-ready[data-ready]');
const result = await page.evaluate(() => window.benchExport());
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });

console.log('== page: export of a ten-minute stereo song at 48 kHz');
console.log(`MP3 320 encode ${result.mp3.toFixed(2)} s (limit ${LIMITS.mp3} s), ${(result.mp3Bytes / 1e6).toFixed(1)} MB`);
console.log(`WAV 24 encode ${result.wav.toFixed(2)} s (limit ${LIMITS.wav} s)`);
console.log(`offline mix with the instrumental and effects ${result.mix.toFixed(2)} s (limit ${LIMITS.mix} s)`);
const ok = Object.entries(LIMITS).every(([key, limit]) => result[key] <= limit);
console.log(ok ? 'export: within limits' : 'export: LIMIT MISSED');
process.exit(ok ? 0 : 1);

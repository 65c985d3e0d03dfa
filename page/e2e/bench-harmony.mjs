// The harmony export pre-mix in headless Chromium: eight voices over a three-minute lead at
// 44.1 kHz, and the lead with its voices for the export's level staging. Fails over the limit.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPages, launchChromium, serve } from './host.mjs';

const PREMIX_LIMIT_SECONDS = 2;
const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(resolve(here, '../..'), 'build/page/bench-harmony');

await buildTestPages(outDir);
const { server, origin } = await serve(outDir, 'harmonyBench.html');
const profile = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const context = await launchChromium(profile);
const page = await context.newPage();
page.setDefaultTimeout(300_000);
await page.goto(`${origin}/harmonyBench.html`);
await page.waitForSelector('#harmony-bench-ready[data-ready]', { state: 'attached' });
const result = await page.evaluate(() => window.benchHarmony());
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });

console.log(`harmony pre-mix of 8 voices, 3 min at 44.1 kHz: ${result.premix.toFixed(3)} s (limit ${PREMIX_LIMIT_SECONDS} s)`);
console.log(`lead with 8 voices: ${result.leadWithHarmonies.toFixed(3)} s`);
const ok = result.premix <= PREMIX_LIMIT_SECONDS && result.peak > 0;
console.log(ok ? 'harmony pre-mix: within limits' : 'harmony pre-mix: LIMIT MISSED');
process.exit(ok ? 0 : 1);

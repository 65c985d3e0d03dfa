// The preview's benchmark: the product build in headless Chromium against the fake shell of
// the import suite, which answers a ten-minute 44.1 kHz stereo WAV. Times the page from the
// moment it asks the core for the file to the drawn waveform (object URL, metadata, decode,
// peaks of both channels) and fails above 3 s.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { POLICY, launchChromium, serve } from './host.mjs';
import { MP3_BASE64, fakeShell } from './import.browser.mjs';

const LIMIT_MS = 3000;
const RUNS = 3;
const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(resolve(here, '../..'), 'build/page/bench-app');

await build({ root: resolve(here, '..'), logLevel: 'warn', build: { outDir, emptyOutDir: true } });
const { server, origin } = await serve(outDir, 'index.html', { 'content-security-policy': POLICY });
const profile = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const context = await launchChromium(profile);

const times = [];
for (let run = 0; run < RUNS; run += 1) {
  const page = await context.newPage();
  await page.addInitScript(fakeShell, { mp3: MP3_BASE64, open: ['/music/long.wav'], longSeconds: 600 });
  await page.addInitScript(() => {
    new MutationObserver(() => {
      if (window.__drawnAt === undefined && document.querySelector('.audio-preview .waveform-peaks')) window.__drawnAt = performance.now();
    }).observe(document, { subtree: true, childList: true });
  });
  await page.goto(`${origin}/`);
  await page.waitForSelector('.connection[data-state="connected"]');
  await page.click('text=Import a vocal…');
  await page.evaluate(() => {
    const invoke = window.__PELMORA__.invoke;
    window.__PELMORA__.invoke = (name, args) => {
      if (name === 'preview_audio') window.__askedAt = performance.now();
      return invoke(name, args);
    };
  });
  await page.click('text=Open audio…');
  await page.waitForSelector('.audio-preview .waveform-peaks', { timeout: 60_000 });
  const facts = await page.textContent('.audio-preview .preview-facts');
  if (facts !== '10m 0.0s · Stereo') throw new Error(`the preview shows ${facts}`);
  times.push(await page.evaluate(() => window.__drawnAt - window.__askedAt));
  await page.close();
}

const worst = Math.max(...times);
const ok = worst <= LIMIT_MS;
console.log(`${ok ? 'ok  ' : 'SLOW'} ten-minute stereo preview waveform: ${times.map((t) => t.toFixed(0)).join(', ')} ms (limit ${LIMIT_MS} ms)`);
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
process.exit(ok ? 0 : 1);

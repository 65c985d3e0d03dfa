// The headless-Chromium suite: builds the kit gallery (a test page, not part of the
// product), serves it on the loopback address and drives Debian's chromium through
// playwright-core. Prints "N passed, N failed"; screenshots go to build/artefacts/.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { analysisTests } from './analysis.browser.mjs';
import { appTests } from './app.browser.mjs';
import { frameTests } from './frame.browser.mjs';
import { buildTestPages, launchChromium, serve } from './host.mjs';
import { kitTests } from './kit.browser.mjs';
import { mixTests } from './mix.browser.mjs';
import { rollTests } from './roll.browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const outDir = join(repo, 'build/page/gallery');
const appDir = join(repo, 'build/page/app');
const analysisDir = join(repo, 'build/page/analysis');
const artefacts = join(repo, 'build/artefacts');

await buildTestPages(outDir);

// The product build, into a tree of the test's own (page/dist belongs to scripts/build-page).
await build({ root: resolve(here, '..'), logLevel: 'warn', build: { outDir: appDir, emptyOutDir: true } });

// The analysis workers' test page, built with the product's configuration so its workers are
// emitted exactly as the product's are.
await build({
  root: resolve(here, '..'),
  logLevel: 'warn',
  build: { outDir: analysisDir, emptyOutDir: true, rolldownOptions: { input: { analysis: join(here, 'analysis.html') } } },
});

// The production content-security policy, as the shell sends it.
const POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  'connect-src ipc: ws://127.0.0.1:*',
  "object-src 'none'",
  "base-uri 'self'",
  "frame-src 'none'",
  'media-src blob:',
].join('; ');

const gallery = await serve(outDir, 'gallery.html');
const app = await serve(appDir, 'index.html', { 'content-security-policy': POLICY });
const analysis = await serve(analysisDir, 'e2e/analysis.html', { 'content-security-policy': POLICY });

const profile = mkdtempSync(join(tmpdir(), 'pelmora-chromium-'));
const context = await launchChromium(profile);

mkdirSync(artefacts, { recursive: true });
let passed = 0;
let failed = 0;
const suites = [
  ...[...appTests, ...frameTests].map((test) => ({ ...test, page: 'app', start: `${app.origin}/`, ready: '#root > *' })),
  ...mixTests.map((test) => ({ ...test, page: 'mix', start: `${app.origin}/`, ready: '#root > *' })),
  ...kitTests.map((test) => ({ ...test, page: 'kit', start: `${gallery.origin}/gallery.html`, ready: '.gallery' })),
  ...rollTests.map((test) => ({ ...test, page: 'roll', start: `${gallery.origin}/roll.html`, ready: '.pitch-lanes' })),
  ...analysisTests.map((test) => ({ ...test, page: 'analysis', start: `${analysis.origin}/e2e/analysis.html`, ready: '#results' })),
];
// `node e2e/run-browser.mjs roll` runs the checks of the named pages only.
const only = process.argv.slice(2);
for (const test of suites.filter((entry) => only.length === 0 || only.includes(entry.page))) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.on('console', (message) => {
    // A missing favicon is no fault of the page; policy refusals and script errors are.
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
      errors.push(new Error(message.text()));
    }
  });
  try {
    await page.goto(test.start);
    await page.waitForSelector(test.ready);
    await test.run(page, { artefacts, origin: app.origin, appDir });
    if (errors.length) throw errors[0];
    passed += 1;
    console.log(`ok   ${test.name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${test.name}\n     ${String(error?.stack ?? error).split('\n').slice(0, 6).join('\n     ')}`);
  } finally {
    await page.close();
  }
}
await context.close();
gallery.server.close();
app.server.close();
analysis.server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

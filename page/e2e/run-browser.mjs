// The headless-Chromium suite: builds the kit gallery (a test page, not part of the
// product), serves it on the loopback address and drives Debian's chromium through
// playwright-core. Prints "N passed, N failed"; screenshots go to build/artefacts/.
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { analysisTests } from './analysis.browser.mjs';
import { appTests } from './app.browser.mjs';
import { frameTests } from './frame.browser.mjs';
import { kitTests } from './kit.browser.mjs';
import { panelsTests } from './panels.browser.mjs';
import { rollTests } from './roll.browser.mjs';
import { tracksTests } from './tracks.browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const outDir = join(repo, 'build/page/gallery');
const appDir = join(repo, 'build/page/app');
const analysisDir = join(repo, 'build/page/analysis');
const artefacts = join(repo, 'build/artefacts');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

await build({
  configFile: false,
  root: here,
  logLevel: 'warn',
  plugins: [react()],
  build: { outDir, emptyOutDir: true, rolldownOptions: { input: [join(here, 'gallery.html'), join(here, 'roll.html'), join(here, 'tracks.html'), join(here, 'panels.html')] } },
});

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

async function serve(root, index, headers = {}) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^\/+/, '');
    const file = join(root, path || index);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', ...headers });
    createReadStream(file).pipe(response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}
const gallery = await serve(outDir, 'gallery.html');
const app = await serve(appDir, 'index.html', { 'content-security-policy': POLICY });
const analysis = await serve(analysisDir, 'e2e/analysis.html', { 'content-security-policy': POLICY });

const profile = mkdtempSync(join(tmpdir(), 'pelmora-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  chromiumSandbox: false,
  viewport: { width: 1280, height: 860 },
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});

mkdirSync(artefacts, { recursive: true });
let passed = 0;
let failed = 0;
const suites = [
  ...[...appTests, ...frameTests].map((test) => ({ ...test, start: `${app.origin}/`, ready: '#root > *' })),
  ...kitTests.map((test) => ({ ...test, start: `${gallery.origin}/gallery.html`, ready: '.gallery' })),
  ...rollTests.map((test) => ({ ...test, start: `${gallery.origin}/roll.html`, ready: '.pitch-lanes' })),
  ...panelsTests.map((test) => ({ ...test, start: `${gallery.origin}/panels.html`, ready: '.note-volume-lane' })),
  ...tracksTests.map((test) => ({ ...test, start: `${gallery.origin}/tracks.html`, ready: '.track-overview' })),
  ...analysisTests.map((test) => ({ ...test, start: `${analysis.origin}/e2e/analysis.html`, ready: '#results' })),
];
// An argument keeps only the tests whose name or page contains it, for focused runs.
const only = process.argv[2];
for (const test of only ? suites.filter((test) => test.name.includes(only) || test.start.includes(only)) : suites) {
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
    await test.run(page, { artefacts, origin: app.origin });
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

// The headless-Chromium suite: builds the test pages (not part of the product) and the
// product, serves them on the loopback address and drives Debian's chromium through
// playwright-core. Prints "N passed, N failed"; screenshots go to build/artefacts/.
// `node e2e/run-browser.mjs roll kit` runs the named suites only (roll.browser.mjs, …).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { PHONE_POLICY, POLICY, buildTestPages, buildWorkerPages, launchChromium, serve } from './host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const outDir = join(repo, 'build/page/gallery');
const appDir = join(repo, 'build/page/app');
const analysisDir = join(repo, 'build/page/analysis');
const artefacts = join(repo, 'build/artefacts');

// Every *.browser.mjs here is a suite: its exported arrays of tests run against the product
// build, or against the test page its `target` export names.
const only = process.argv.slice(2);
const suiteFiles = readdirSync(here).filter((name) => name.endsWith('.browser.mjs')).sort();
const loaded = [];
for (const name of suiteFiles) {
  const module = await import(pathToFileURL(join(here, name)).href);
  const tests = Object.values(module).filter(Array.isArray).flat();
  if (tests.length === 0) throw new Error(`${name} exports no tests`);
  if (only.length === 0 || only.includes(name.replace(/\.browser\.mjs$/, ''))) {
    loaded.push({ target: module.target ?? 'app', tests });
  }
}

await buildTestPages(outDir);

// The product build, into a tree of the test's own (page/dist belongs to scripts/build-page).
await build({ root: resolve(here, '..'), logLevel: 'warn', build: { outDir: appDir, emptyOutDir: true } });
// The phone page's engine module, built apart from the page and served beside it.
if (loaded.some(({ target }) => target === 'phone')) {
  execFileSync(join(repo, 'scripts/build-phone-engine'), { stdio: 'inherit' });
  mkdirSync(join(appDir, 'phone'), { recursive: true });
  copyFileSync(join(repo, 'build/phone-engine/engine.wasm'), join(appDir, 'phone/engine.wasm'));
}

await buildWorkerPages(analysisDir);

const gallery = await serve(outDir, 'gallery.html');
const app = await serve(appDir, 'index.html', { 'content-security-policy': POLICY });
const analysis = await serve(analysisDir, 'e2e/analysis.html', { 'content-security-policy': POLICY });
const phone = await serve(appDir, 'phone.html', { 'content-security-policy': PHONE_POLICY });

const profile = mkdtempSync(join(tmpdir(), 'pelmora-chromium-'));
const context = await launchChromium(profile);

mkdirSync(artefacts, { recursive: true });
let passed = 0;
let failed = 0;
const starts = {
  app: { start: `${app.origin}/`, ready: '#root > *' },
  gallery: { start: `${gallery.origin}/gallery.html`, ready: '.gallery' },
  roll: { start: `${gallery.origin}/roll.html`, ready: '.pitch-lanes' },
  panels: { start: `${gallery.origin}/panels.html`, ready: '.note-volume-lane' },
  tracks: { start: `${gallery.origin}/tracks.html`, ready: '.track-overview' },
  transport: { start: `${gallery.origin}/transport.html`, ready: '.transport' },
  playback: { start: `${gallery.origin}/playback.html`, ready: '.playback-fixture' },
  chain: { start: `${gallery.origin}/chain.html`, ready: '.chain-card' },
  pianoRoll: { start: `${gallery.origin}/pianoRoll.html`, ready: '.piano-plot .piano-note' },
  chordLane: { start: `${gallery.origin}/chordLane.html`, ready: '.chord-block' },
  exportMix: { start: `${gallery.origin}/exportMix.html`, ready: '#export-mix-ready[data-ready]' },
  analysis: { start: `${analysis.origin}/e2e/analysis.html`, ready: '#results' },
  stream: { start: `${analysis.origin}/e2e/stream.html`, ready: '#lab[data-ready]' },
  instrumental: { start: `${analysis.origin}/e2e/instrumental.html`, ready: '.instrumental-fixture' },
  phone: { start: `${phone.origin}/phone.html`, ready: '.phone-page' },
};
const suites = loaded.flatMap(({ target, tests }) => tests.map((test) => ({ ...test, ...starts[target] })));
for (const test of suites) {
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
phone.server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

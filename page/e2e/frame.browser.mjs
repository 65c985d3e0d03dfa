// The application frame in headless Chromium against a fake desktop shell: the shell's
// bridge is replaced before the page loads, answers the core's commands from the test and
// records every invocation with the page's clock.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { EXPORT_DIALOG_HEIGHT, HEIGHT_TOLERANCE, MEASURE_EXPORT_DIALOG } from './dialogSize.mjs';
import { launchChromium } from './host.mjs';
import { alertReads } from './alertText.mjs';

/** Runs in the page before its scripts. `options` tunes how the fake core answers. */
export function fakeShell(options) {
  const calls = [];
  const stages = [];
  const pending = [];
  const wav = (() => {
    const rate = 8000;
    const frames = rate / 2;
    const bytes = new DataView(new ArrayBuffer(44 + frames * 2));
    const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF');
    bytes.setUint32(4, 36 + frames * 2, true);
    text(8, 'WAVEfmt ');
    bytes.setUint32(16, 16, true);
    bytes.setUint16(20, 1, true);
    bytes.setUint16(22, 1, true);
    bytes.setUint32(24, rate, true);
    bytes.setUint32(28, rate * 2, true);
    bytes.setUint16(32, 2, true);
    bytes.setUint16(34, 16, true);
    text(36, 'data');
    bytes.setUint32(40, frames * 2, true);
    for (let i = 0; i < frames; i += 1) bytes.setInt16(44 + i * 2, Math.round(8000 * Math.sin((2 * Math.PI * 220 * i) / rate)), true);
    return bytes.buffer;
  })();
  const audio = { assetId: 'asset-1', fileName: 'take.wav', format: 'wav', durationSeconds: 0.5, sampleRateHz: 8000, channels: 1, bitDepth: 16 };
  const note = (i) => ({ id: `analysis-2-note-${i}`, startSeconds: i * 0.2, endSeconds: i * 0.2 + 0.15, measuredMidi: 57, suggestedMidi: 57, confidence: 0.9 });
  const analysis = { analysisId: 'analysis-2', assetId: 'asset-1', frames: [], notes: [note(0), note(1)], keyCandidates: [], warnings: [] };
  let renders = 0;
  const later = (ms, value) => new Promise((resolve) => setTimeout(() => resolve(value), ms));
  const answers = {
    app_status: () => ({ version: '0.5.19', implemented: { import: true, analysis: true, tuning: true, playback: true, export: true } }),
    preview_audio: () => wav.slice(0),
    import_audio: () => later(100, audio),
    analyse_audio: () => later(options.analyseMs ?? 150, analysis),
    folded_pitch: () => null,
    tune_audio: () => {
      if (options.tune === 'missing') throw { code: 'not_implemented', operation: 'tune_audio', message: 'Pitch correction is not part of this build.' };
      if (options.tune === 'hold') return new Promise((resolve, reject) => pending.push(reject));
      renders += 1;
      return later(150, { renderId: `render-${renders + 2}`, assetId: 'asset-1', durationSeconds: 0.5, pitchFrames: [], timingMoves: [], correctedNotes: 2, peakGainDb: -3, warnings: [], noteGainEnvelopeVersion: 2 });
    },
    close_app: () => null,
    cancel_job: () => {
      for (const reject of pending.splice(0)) {
        reject({ code: 'cancelled', operation: 'processing', message: 'Operation cancelled. The previous recording is preserved.' });
      }
      return null;
    },
  };
  window.__PELMORA_SHELL__ = true;
  window.__PELMORA__ = {
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? null)), at: performance.now() });
      const answer = answers[name];
      if (!answer) return Promise.reject({ code: 'not_implemented', operation: name, message: `${name} is not part of this fake.` });
      return Promise.resolve().then(answer);
    },
    listen: (event, handler) => {
      const listeners = (window.__listeners[event] ??= new Set());
      listeners.add(handler);
      return Promise.resolve(() => listeners.delete(handler));
    },
    Channel: class {
      onmessage = null;
    },
    dialogs: {
      open: (dialog) => {
        calls.push({ name: 'dialog:open', args: dialog, at: performance.now() });
        return Promise.resolve('/music/take.wav');
      },
      save: () => Promise.resolve(null),
    },
    updater: { check: () => Promise.resolve(null) },
    window: { label: 'main' },
  };
  window.__calls = calls;
  window.__listeners = {};
  window.__emit = (event) => window.__listeners[event]?.forEach((handler) => handler({ event, payload: null }));
  // When the page itself saw the last change and the last release.
  document.addEventListener('input', () => { window.__changedAt = performance.now(); }, true);
  window.addEventListener('pointerup', () => { window.__releasedAt = performance.now(); }, true);
  window.__stages = stages;
  new MutationObserver(() => {
    const stage = document.querySelector('.app')?.getAttribute('data-workflow-stage');
    if (stage && stages[stages.length - 1] !== stage) stages.push(stage);
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-workflow-stage'] });
}

const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n), name);
const stage = (page) => page.getAttribute('.app', 'data-workflow-stage');

async function waitForCalls(page, name, count) {
  await page.waitForFunction(([n, k]) => window.__calls.filter((c) => c.name === n).length >= k, [name, count]);
  return calls(page, name);
}

async function openFrame(page, origin, options = {}) {
  await page.addInitScript(fakeShell, options);
  if (options.clock) await page.clock.install();
  await page.goto(`${origin}/`);
  await page.waitForSelector('.connection[data-state="connected"]');
}

/** Chooses, previews and imports the WAV, then starts the analysis. */
async function importAndAnalyse(page, artefacts) {
  await page.click('text=Import a vocal…');
  await page.click('text=Open audio…');
  const importButton = page.locator('dialog >> text=Import this WAV');
  await page.waitForSelector('dialog >> text="0.5s · Mono"');
  if (artefacts) await page.screenshot({ path: join(artefacts, 'frame-preview.png') });
  await importButton.click();
  await page.waitForSelector('.app[data-workflow-stage="imported"]');
  await openLeadSettings(page);
  await page.click('button:has-text("Analyse")');
}

/** The lead's panels stand in its settings dialog, opened from its row on the tracks page. */
const openLeadSettings = (page) => page.click('.tracks-head-mix [aria-label="Lead vocal settings"]');

async function closeSettings(page) {
  await page.click('dialog[open] >> text=Close track controls');
  await page.waitForSelector('dialog.tracks-dialog h2[id]', { state: 'detached' });
}

/** Runs `body` with a page of a browser of its own: a page clock, once installed, stays with
 * its browser, and the other suites must keep the real one. */
async function withOwnBrowser(body) {
  const profile = mkdtempSync(join(tmpdir(), 'pelmora-clock-'));
  const context = await launchChromium(profile);
  try {
    await body(await context.newPage());
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

/** With the page's clock paused, moves it on in small steps until the workflow reaches `wanted`. */
async function stepUntilStage(page, wanted) {
  for (let i = 0; i < 1000 && (await stage(page)) !== wanted; i += 1) await page.clock.runFor(5);
  assert.equal(await stage(page), wanted);
}

async function nudgeAmount(page) {
  await page.getByRole('slider', { name: 'Correction amount' }).focus();
  await page.keyboard.press('ArrowRight');
  return page.evaluate(() => window.__changedAt);
}

export const frameTests = [
  {
    name: 'frame: a chosen WAV is previewed, imported, analysed, folded and corrected once, 650 ms after the last change',
    run: (_page, { origin, artefacts }) =>
      // The page's clock is paused from the analysis on, so a loaded machine cannot stretch
      // the 250 ms between changes past the apply's 650 ms.
      withOwnBrowser(async (page) => {
        await openFrame(page, origin, { clock: true });
        assert.equal(await page.textContent('.connection-text'), 'Desktop shell connected · v0.5.19');
        await page.click('text=Import a vocal…');
        await page.click('text=Open audio…');
        await page.waitForSelector('dialog >> text="0.5s · Mono"');
        await page.screenshot({ path: join(artefacts, 'frame-preview.png') });
        await page.locator('dialog >> text=Import this WAV').click();
        await page.waitForSelector('.app[data-workflow-stage="imported"]');
        await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
        await openLeadSettings(page);
        await page.click('button:has-text("Analyse")');
        await stepUntilStage(page, 'analysed');
        let last = 0;
        for (let i = 0; i < 3; i += 1) {
          await page.clock.runFor(250);
          assert.equal((await calls(page, 'tune_audio')).length, 0, 'each change postpones the apply');
          last = await nudgeAmount(page);
        }
        await page.clock.runFor(640);
        assert.equal((await calls(page, 'tune_audio')).length, 0, 'nothing applies before 650 ms');
        await page.clock.runFor(20);
        const [tune] = await waitForCalls(page, 'tune_audio', 1);
        const delay = tune.at - last;
        assert.ok(delay >= 645 && delay <= 660, `tune_audio came ${Math.round(delay)} ms after the last change`);
        assert.deepEqual(Object.keys(tune.args.request), ['analysisId', 'settings']);
        assert.equal(tune.args.request.analysisId, 'analysis-2');
        assert.equal(tune.args.request.settings.correctionAmount, 0.53);
        await stepUntilStage(page, 'review');
        await page.clock.runFor(900);
        assert.equal((await calls(page, 'tune_audio')).length, 1, 'the current render is not sent again');
        await page.clock.resume();
        assert.deepEqual((await calls(page, 'folded_pitch')).map((c) => c.args.request), [{ analysisId: 'analysis-2' }]);
        assert.deepEqual((await calls(page, 'import_audio')).map((c) => c.args.request), [{ sourcePath: '/music/take.wav' }]);
        assert.deepEqual(await page.evaluate(() => window.__stages), [
          'empty', 'importing', 'imported', 'analysing', 'analysed', 'tuning', 'review',
        ]);
        assert.equal(await page.textContent('.lead-panel .chip'), 'Current');
        assert.equal((await calls(page, 'app_status')).length, 1, 'one status call per frame');
        await page.screenshot({ path: join(artefacts, 'frame-review.png') });
        await closeSettings(page);
        await page.click('.workspace-switch >> text=Piano roll');
        await page.waitForSelector('.piano-plot .piano-note[data-note-id="analysis-2-note-1"]');
        assert.equal(await page.locator('.piano-view .not-in-build').count(), 0);
        await page.screenshot({ path: join(artefacts, 'frame-piano-roll.png') });
      }),
  },
  {
    name: 'frame: a held pointer postpones the automatic apply until 650 ms after its release',
    async run(page, { origin }) {
      await openFrame(page, origin, { analyseMs: 300 });
      await importAndAnalyse(page);
      await page.mouse.move(600, 700);
      await page.mouse.down();
      await page.waitForSelector('.app[data-workflow-stage="analysed"]');
      await page.waitForTimeout(1200);
      assert.equal((await calls(page, 'tune_audio')).length, 0, 'nothing renders while the pointer is down');
      await page.mouse.up();
      const released = await page.evaluate(() => window.__releasedAt);
      const [tune] = await waitForCalls(page, 'tune_audio', 1);
      assert.ok(tune.at - released >= 645 && tune.at - released < 1000, `${Math.round(tune.at - released)} ms after release`);
    },
  },
  {
    name: 'frame: cancelling a running correction is not retried for the same settings',
    async run(page, { origin, artefacts }) {
      await openFrame(page, origin, { tune: 'hold' });
      await importAndAnalyse(page);
      await waitForCalls(page, 'tune_audio', 1);
      assert.equal(await stage(page), 'tuning');
      await page.click('.progress-row >> text=Cancel');
      await page.waitForSelector('.lead-panel .chip:text-is("Cancelled")');
      assert.equal(await stage(page), 'analysed');
      await page.waitForTimeout(1200);
      assert.equal((await calls(page, 'tune_audio')).length, 1, 'no automatic retry');
      assert.equal((await calls(page, 'cancel_job')).length, 1);
      await page.screenshot({ path: join(artefacts, 'frame-cancelled.png') });
      await nudgeAmount(page);
      await waitForCalls(page, 'tune_audio', 2);
    },
  },
  {
    name: 'frame: a command not in this build is shown in the words of its error title',
    async run(page, { origin, artefacts }) {
      await page.emulateMedia({ colorScheme: 'dark' });
      await openFrame(page, origin, { tune: 'missing' });
      await importAndAnalyse(page);
      await page.waitForSelector('.lead-panel .alert');
      assert.equal(await page.textContent('.lead-panel .alert-title'), 'Not available yet');
      assert.equal(await page.textContent('.lead-panel .alert-body'), 'Not available yetPitch correction is not part of this build.');
      assert.equal(
        await page.getAttribute('.correction-indicator', 'aria-label'),
        'Correction · Not available yet: Pitch correction is not part of this build.',
      );
      assert.equal(await stage(page), 'analysed');
      await page.screenshot({ path: join(artefacts, 'frame-not-implemented.png') });
      await closeSettings(page);
      await page.click('.correction-indicator');
      assert.equal(await page.getAttribute('.app', 'data-workspace'), 'tracks');
    },
  },
  {
    name: 'frame: New project mounts a fresh frame that connects again and forgets the recording',
    async run(page, { origin }) {
      await openFrame(page, origin);
      await importAndAnalyse(page);
      await page.waitForSelector('.app[data-workflow-stage="review"]');
      await closeSettings(page);
      await page.click('button[aria-label="File"]');
      await page.click('.menu-item:has-text("New project")');
      // The imported take was never saved, so the frame asks first.
      await page.click('dialog[open] >> text=Continue without saving');
      await page.waitForSelector('.connection[data-state="connected"]');
      assert.equal((await calls(page, 'app_status')).length, 2);
      assert.deepEqual(
        [await stage(page), await page.getAttribute('.app', 'data-workspace')],
        ['empty', 'piano'],
      );
      assert.equal(await page.textContent('.session-title'), 'No session');
    },
  },
  {
    name: 'frame: New project and closing wait while a correction renders',
    async run(page, { origin, artefacts }) {
      await openFrame(page, origin, { tune: 'hold' });
      await importAndAnalyse(page);
      await waitForCalls(page, 'tune_audio', 1);
      await closeSettings(page);
      await page.click('button[aria-label="File"]');
      await page.click('.menu-item:has-text("New project")');
      await alertReads(page, '.toolbar-errors', 'Please wait for the current operation to finish.');
      await page.evaluate(() => window.__emit('session-close-requested'));
      assert.deepEqual([await stage(page), (await calls(page, 'close_app')).length, (await calls(page, 'app_status')).length], ['tuning', 0, 1]);
      await page.screenshot({ path: join(artefacts, 'frame-wait.png') });
      await openLeadSettings(page);
      await page.click('.progress-row >> text=Cancel');
      await page.waitForSelector('.lead-panel .chip:text-is("Cancelled")');
      await closeSettings(page);
      await page.evaluate(() => window.__emit('session-close-requested'));
      await page.click('dialog[open] >> text=Continue without saving');
      await waitForCalls(page, 'close_app', 1);
    },
  },
  {
    name: 'frame: the export dialog fits its content',
    async run(page, { origin }) {
      await openFrame(page, origin);
      await page.click('.toolbar-end button:has-text("Export")');
      await page.waitForSelector('dialog.export-dialog[open]');
      const height = await page.evaluate(new Function(MEASURE_EXPORT_DIALOG));
      assert.ok(
        Math.abs(height - EXPORT_DIALOG_HEIGHT) <= HEIGHT_TOLERANCE,
        `the export dialog is ${height} px tall, expected ${EXPORT_DIALOG_HEIGHT} px`,
      );
    },
  },
];

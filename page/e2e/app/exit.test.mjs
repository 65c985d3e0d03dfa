// Leaving the app while the core works: close_app during the render of a ten-minute take
// cancels it, and the process ends at once instead of finishing the render first.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { BINARY, exitStatus, invoke, launch, prepareApp, stopApp, until } from './harness.mjs';

const TAKE_SECONDS = 600;
// The goal is one second, and an idle or moderately loaded machine ends in 300-450 ms; a
// machine busy with parallel builds took 1.6 s. The old exit finished the render first (about 8 s).
const EXIT_LIMIT_MS = 3000;

describe('leaving the app during a render', { timeout: 600000 }, () => {
  let app;
  let driver;
  let session;

  before(async () => {
    app = prepareApp();
    ({ driver, session } = await launch(app));
  });

  after(async () => {
    if (session) await session.end().catch(() => {});
    if (driver) driver.stop();
    if (app) stopApp(app);
  });

  it('ends the process at once on close_app while a ten-minute take renders', async (t) => {
    const wav = join(app.folder, 'long take.wav');
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${TAKE_SECONDS}`, '--seed=3']);
    const imported = await invoke(session, 'import_audio', { request: { sourcePath: wav } });
    assert.ok(imported.json, JSON.stringify(imported));
    const { assetId, durationSeconds } = JSON.parse(imported.json);
    assert.equal(Math.round(durationSeconds), TAKE_SECONDS);
    const analysed = await invoke(session, 'analyse_audio', { request: { assetId } });
    assert.ok(analysed.json, JSON.stringify(analysed).slice(0, 500));
    const analysis = JSON.parse(analysed.json);
    assert.ok(analysis.notes.length > 0, 'the take has notes to correct');

    // The render's answer is left pending in the page; the core holds the busy gate while it runs.
    await session.execute(`window.__PELMORA__.invoke('tune_audio', { request: arguments[0] })
      .then((r) => { window.__rendered = r; }, (e) => { window.__rendered = e; });`, [{
      analysisId: analysis.analysisId,
      settings: {
        profile: 'natural', preserveFormants: true, preserveVibrato: false,
        correctionAmount: 0.8, correctionSpeedMs: 40, noteOverrides: [],
      },
    }]);
    await until(async () => {
      const probe = await invoke(session, 'preview_audio', { request: { sourcePath: wav } });
      return probe.error && JSON.parse(probe.error).code === 'busy';
    }, 'the render to hold the busy gate', 30000);
    assert.equal(await session.execute('return window.__rendered === undefined'), true, 'the render ended first');

    const asked = Date.now();
    session.execute(`window.__PELMORA__.invoke('close_app')`).catch(() => {});
    await until(() => exitStatus(app) !== null, 'the process to end', 30000);
    const took = Date.now() - asked;
    const status = exitStatus(app);
    t.diagnostic(`the process ended ${took} ms after close_app`);
    assert.equal(status, 0);
    assert.ok(took < EXIT_LIMIT_MS, `the process took ${took} ms to end`);
    session = null;
  });
});

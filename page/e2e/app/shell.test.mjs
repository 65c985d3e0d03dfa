// The desktop shell end to end: the real binary under Xvfb, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  BINARY, VERSION, WINDOW_TITLE, appLog, appWindow, bytesArg, closeApp, dismissWindow, invoke, launch,
  prepareApp, pressKeys, recordEvents, saveArtefact, staysFalse, stopApp, until, visibleWindows,
  waitFor, waitForExit, waitForWindow, webProcessOf, withFreshApp, xdotool,
} from './harness.mjs';
import { pcmWav } from './wav.mjs';

// A 16-bit mono PCM WAV of a 220 Hz tone.
const sineWav = (rate, seconds) =>
  pcmWav(Float32Array.from({ length: Math.round(rate * seconds) }, (_, i) => (12000 / 32767) * Math.sin((2 * Math.PI * 220 * i) / rate)), rate);

describe('desktop shell', { timeout: 120000 }, () => {
  let app;
  let driver;
  let session;

  before(async () => {
    app = prepareApp();
    ({ driver, session } = await launch(app));
  });

  after(async () => {
    if (session) await session.end();
    if (driver) driver.stop();
    if (app) stopApp(app);
  });

  it('opens the one window with its title, size and minimum size, showing the page', async () => {
    assert.equal(xdotool('getwindowname', appWindow()), WINDOW_TITLE);
    assert.equal(await session.url(), 'pelmora://localhost/index.html');
    const rect = await session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1180, 900]);
    const shrunk = await session.setWindowRect({ width: 300, height: 200 });
    assert.deepEqual([shrunk.width, shrunk.height], [720, 600]);
    await session.setWindowRect({ width: 1180, height: 900 });
    const png = Buffer.from(await session.screenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    saveArtefact('app-window.png', png);
  });

  it('marks the page as running inside the shell, in a secure context', async () => {
    const marks = await session.execute(
      'return [window.__PELMORA_SHELL__ === true, window.isSecureContext, window.__PELMORA__.window.label]',
    );
    assert.deepEqual(marks, [true, true, 'main']);
  });

  it('answers app_status with its exact record, and ignores extra arguments', async () => {
    const expected = JSON.stringify({
      version: VERSION,
      implemented: { import: true, analysis: true, tuning: true, playback: true, export: true },
    });
    assert.deepEqual(await invoke(session, 'app_status'), { json: expected });
    assert.deepEqual(await invoke(session, 'app_status', { anything: [1, 2] }), { json: expected });
  });

  const rejections = [
    ['an unknown name', 'Tune_audio', {}, 'Command Tune_audio not found'],
    ['a name with a trailing blank', 'tune_audio ', {}, 'Command tune_audio  not found'],
    ['a missing request', 'tune_audio', {}, 'command tune_audio missing required key request'],
    ['a raw body for a JSON command', 'tune_audio', bytesArg([1, 2, 3]),
      'command tune_audio expected a value for key request but the IPC call used a bytes payload'],
  ];
  for (const [what, name, args, text] of rejections) {
    it(`rejects ${what} with the shell's plain text`, async () => {
      assert.deepEqual(await invoke(session, name, args), { error: text, type: 'string' });
    });
  }

  it('rejects a command error with the AppError object', async () => {
    const outcome = await invoke(session, 'stage_backing', {});
    assert.equal(outcome.type, 'object');
    assert.deepEqual(JSON.parse(outcome.error), {
      code: 'invalid_input',
      message: 'The backing track request carried no audio.',
      operation: 'session',
    });
  });

  it('carries a raw body with its headers to a raw-body command', async () => {
    // The same command tells a JSON call (no audio, refused above) from a raw one, which
    // reaches the backing-track store and is kept under a new id.
    const outcome = await invoke(session, 'stage_backing', bytesArg([82, 73, 70, 70]), {
      headers: { 'x-test': 'yes' },
    });
    assert.match(JSON.parse(outcome.json).backingId, /^backing-\d+$/);
  });

  it('turns a Blob body into bytes before posting it', async () => {
    const outcome = await session.executeAsync(`const done = arguments[0];
      window.__PELMORA__.invoke('stage_backing', new Blob([new Uint8Array([82, 73, 70, 70])]))
        .then((answer) => done(answer.backingId), (error) => done(error.code));`);
    assert.match(outcome, /^backing-\d+$/);
  });

  it('answers an asynchronous command\'s AppError from the job pool', async () => {
    const outcome = await invoke(session, 'corrected_audio', { request: { renderId: 'render-999' } });
    assert.equal(outcome.type, 'object');
    assert.deepEqual(JSON.parse(outcome.error), {
      code: 'invalid_input',
      message: 'This recording, analysis or render is no longer loaded.',
      operation: 'vocal_tracks',
    });
  });

  it('round-trips a recording: import answers JSON, original_audio answers its bytes', async () => {
    const wav = sineWav(44100, 0.5);
    const path = join(mkdtempSync(join(tmpdir(), 'pelmora-wav-')), 'lead.wav');
    writeFileSync(path, wav);
    const imported = await invoke(session, 'import_audio', { request: { sourcePath: path } });
    assert.ok(imported.json, JSON.stringify(imported));
    const metadata = JSON.parse(imported.json);
    assert.deepEqual([metadata.fileName, metadata.sampleRateHz, metadata.channels], ['lead.wav', 44100, 1]);
    const original = await invoke(session, 'original_audio', { request: { assetId: metadata.assetId } });
    assert.deepEqual(Buffer.from(original.bytes ?? []), wav);
  });

  it('delivers a harmony render\'s statistics on its channel before the voice', async () => {
    const path = join(mkdtempSync(join(tmpdir(), 'pelmora-wav-')), 'lead.wav');
    writeFileSync(path, sineWav(22050, 1.5));
    const imported = await invoke(session, 'import_audio', { request: { sourcePath: path } });
    const { assetId } = JSON.parse(imported.json);
    const analysed = await invoke(session, 'analyse_audio', { request: { assetId } });
    const { analysisId } = JSON.parse(analysed.json);
    const request = {
      rvcInput: false, analysisId, key: null, steps: 2,
      settings: { profile: 'natural', preserveFormants: true, preserveVibrato: false, correctionAmount: 1,
        correctionSpeedMs: 20, noteOverrides: [] },
    };
    const outcome = await session.executeAsync(`const [request, done] = arguments;
      const seen = [];
      const stats = new window.__PELMORA__.Channel((message) => seen.push(message));
      window.__PELMORA__.invoke('render_harmony', { request, stats }).then(
        (reply) => done({ before: seen.length, stats: seen[0], bytes: reply.byteLength }),
        (error) => done({ error: JSON.stringify(error) }));`, [request]);
    assert.equal(outcome.error, undefined, outcome.error);
    assert.equal(outcome.before, 1, 'the statistics came with the voice, not after it');
    assert.ok(outcome.bytes > 68);
    // The driver's serialisation does not keep member order; the core's tests check it.
    assert.deepEqual(Object.keys(outcome.stats).sort(), ['cacheHit', 'processedSeconds', 'reusedSections', 'sections', 'sourceKey']);
    assert.equal(outcome.stats.cacheHit, false);
    assert.match(outcome.stats.sourceKey, /^[0-9a-f]{64}$/);
  });

  it('enforces the content-security policy on the page', async () => {
    const outcome = await session.executeAsync(`const done = arguments[0];
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(script);
      let evalRan = false;
      try { evalRan = eval('true'); } catch (_) {}
      fetch('/index.html').then(() => 'fetched', () => 'refused').then((own) =>
        setTimeout(() => done({ inline: window.__inlineRan === true, evalRan, own }), 100));`);
    assert.deepEqual(outcome, { inline: false, evalRan: false, own: 'refused' });
  });

  it('keeps the page on its own origin', async () => {
    await session.execute('window.__stays = true; window.location.href = "https://example.invalid/"; window.open("pelmora://localhost/index.html")');
    // A navigation would replace the document (losing the mark) or its address; a second
    // window would be shown. Neither may happen within the bound.
    const left = async () =>
      visibleWindows(WINDOW_TITLE).length !== 1 ||
      (await session.url()) !== 'pelmora://localhost/index.html' ||
      !(await session.execute('return window.__stays === true'));
    assert.ok(await staysFalse(left), 'the page left its origin or opened a window');
  });

  it('answers the page\'s POST and refuses a GET on the ipc scheme', async () => {
    // A GET without custom headers needs no preflight, so only the scheme's own check can
    // refuse it: its 405 carries no CORS grant and the fetch fails.
    const outcome = await session.executeAsync(`const done = arguments[0];
      const url = 'ipc://localhost/app_status';
      const status = (r) => r.text().then((text) => r.status + ' ' + text);
      Promise.all([
        fetch(url, { method: 'POST', body: '{}', headers: { 'x-pelmora-payload': 'json' } }).then(status, () => 'refused'),
        fetch(url).then(status, () => 'refused'),
      ]).then(done);`);
    assert.match(outcome[0], /^200 \{"version":/);
    assert.equal(outcome[1], 'refused');
  });

  it('leaves the session keys to the page: they arrive as key presses, not as menu items', async () => {
    await recordEvents(session, ['session-menu']);
    // Taken before the frame's own handler, so the keys change nothing here.
    await session.execute(`window.__keys = [];
      window.addEventListener('keydown', (event) => {
        if (!event.ctrlKey || ['Control', 'Shift'].includes(event.key)) return;
        window.__keys.push((event.shiftKey ? 'shift+' : '') + event.key.toLowerCase());
        event.preventDefault();
      }, { capture: true });`);
    for (const keys of ['ctrl+s', 'ctrl+shift+s', 'ctrl+z', 'ctrl+shift+z', 'ctrl+n', 'ctrl+o']) await pressKeys(keys);
    await waitFor(session, 'return window.__keys.length >= 6');
    assert.deepEqual(await session.execute('return window.__keys'), ['s', 'shift+s', 'z', 'shift+z', 'n', 'o']);
    assert.deepEqual(await session.execute('return window.__events'), []);
  });

  // Close requests themselves are answered by the page now: close.test.mjs.
  it('answers cancel_update_exit with nothing to withdraw', async () => {
    assert.deepEqual(await invoke(session, 'cancel_update_exit'), { json: 'null' });
  });

  it('exits with 0 once the page calls close_app', async () => {
    assert.equal(await closeApp(app, session), 0);
    session = null;
  });
});

it('fails to start with exit code 101 when there is no display', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(BINARY, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(run.status, 101);
  // Standard error may carry the toolkit's own lines too: the app's line is one of them, whole.
  assert.ok(run.stderr.split('\n').includes('pelmora: could not start Pelmora: the display could not be opened'), run.stderr);
});

it('adds the chosen filter\'s extension to a name typed without one in the save dialog', { timeout: 60000 }, () =>
  withFreshApp([], async ({ app, session }) => {
    const title = 'Save Pelmora session';
    const pending = session.executeAsync(`const [options, done] = arguments;
      window.__PELMORA__.dialogs.save(options).then(done, (error) => done({ failed: String(error) }));`,
      [{ title, filters: [{ name: 'Pelmora session', extensions: ['pmsession'] }], defaultPath: join(app.folder, 'Take one') }]);
    try {
      const dialog = await waitForWindow(title);
      await pressKeys('Return', dialog);
      assert.equal(await pending, join(app.folder, 'Take one.pmsession'));
    } finally {
      await dismissWindow(title);
      await pending.catch(() => {});
    }
  }));

it('closes the window normally once the page can no longer answer', { timeout: 60000 }, () =>
  withFreshApp([], async ({ app }) => {
    const web = webProcessOf(app);
    assert.ok(web, 'the web process was not found');
    process.kill(web, 'SIGKILL');
    await until(() => appLog(app).includes("the page's web process ended"), 'the shell to see its page end');
    await pressKeys('ctrl+w');
    assert.equal(await waitForExit(app), 0);
  }));

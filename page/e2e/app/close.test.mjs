// What a user meets in the real window around closing and odd files: the close button,
// Ctrl+W and Ctrl+Q end an idle app; while a render runs the app asks to wait and stays;
// a three-channel WAV is refused by the preview without ending the page; dialogs are as
// compact as the kit draws them in Chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { EXPORT_DIALOG_HEIGHT, HEIGHT_TOLERANCE, MEASURE_EXPORT_DIALOG } from '../dialogSize.mjs';
import { clickButton, clickLabelled, leadBadgeIs, openTrackSettings } from './clicks.mjs';
import {
  BINARY, WINDOW_TITLE, exitStatus, invoke, launch, prepareApp, pressKeys, saveArtefact, stopApp, waitFor,
  waitForExit, waitForWindow, webProcessOf,
} from './harness.mjs';
import { pcmWav } from './wav.mjs';
import { clickCloseButton } from './windows.mjs';

const CONNECTED = 'return document.querySelector(".connection")?.dataset.state === "connected"';
const WAIT_TEXT = 'Please wait for the current operation to finish.';
const SUNG_SECONDS = 20;

async function screenshot(session, name) {
  // The view paints after the DOM changes: two frames later the picture shows them.
  await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  saveArtefact(name, Buffer.from(await session.screenshot(), 'base64'));
}

// A 16-bit PCM WAV of one second of quiet noise in three channels.
const threeChannelWav = () => pcmWav(Float32Array.from({ length: 44100 * 3 }, (_, i) => (((i * 7919) % 2001) - 1000) / 32767), 44100, 3);

describe('closing an idle app', { timeout: 180000 }, () => {
  const ways = [
    ['the close button', (window) => clickCloseButton(window)],
    ['Ctrl+Q', (window) => pressKeys('ctrl+q', window)],
    ['Ctrl+W', (window) => pressKeys('ctrl+w', window)],
  ];
  for (const [how, close] of ways) {
    it(`${how} ends it with status 0`, async () => {
      const app = prepareApp();
      const { driver, session } = await launch(app);
      try {
        // The frame listens for close requests from its first render on.
        await waitFor(session, CONNECTED);
        await close(await waitForWindow(WINDOW_TITLE));
        assert.equal(await waitForExit(app), 0);
      } finally {
        await session.end().catch(() => undefined);
        driver.stop();
        stopApp(app);
      }
    });
  }
});

describe('the page in the real window', { timeout: 900000 }, () => {
  let app;
  let driver;
  let session;
  let answer;

  before(async () => {
    app = prepareApp();
    // The open dialog always answers this path; each test puts its own file there. A render
    // waits at its start until it is cancelled, so the last test finds it running however
    // fast this machine renders.
    answer = join(app.folder, 'take.wav');
    ({ driver, session } = await launch(app, [`--automation-open-answer=${answer}`, '--automation-hold-operation=tune_audio']));
    await waitFor(session, CONNECTED);
  });

  after(async () => {
    if (session) await session.end().catch(() => undefined);
    if (driver) driver.stop();
    if (app) stopApp(app);
  });

  it('draws a dialog as tall as Chromium does', async () => {
    await clickButton(session, 'Export');
    await waitFor(session, `return (() => {${MEASURE_EXPORT_DIALOG}})() !== null`);
    const height = await session.execute(MEASURE_EXPORT_DIALOG);
    await screenshot(session, 'app-export-dialog.png');
    assert.ok(
      Math.abs(height - EXPORT_DIALOG_HEIGHT) <= HEIGHT_TOLERANCE,
      `the export dialog is ${height} px tall in the app, ${EXPORT_DIALOG_HEIGHT} px in Chromium`,
    );
    await clickLabelled(session, 'Close export');
    await waitFor(session, 'return !document.querySelector("dialog.export-dialog")');
  });

  it('refuses a three-channel WAV in the preview and the page stays alive', async () => {
    writeFileSync(answer, threeChannelWav());
    const web = webProcessOf(app);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await waitFor(session, 'return !!document.querySelector(".audio-preview [role=alert]")', 15000);
    assert.deepEqual(
      await session.execute(`const dialog = document.querySelector('.audio-preview');
        const importButton = [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Import this WAV');
        return [dialog.querySelector('.alert-title').textContent, dialog.querySelector('.alert-body').lastChild.textContent, importButton.disabled];`),
      ['Preview unavailable', 'Preview supports mono or stereo audio.', true],
    );
    await screenshot(session, 'app-preview-three-channels.png');
    assert.equal(webProcessOf(app), web, 'the web process is the same one');
    // Alive: the page answers clicks and the bridge answers commands.
    await clickButton(session, 'Cancel preview');
    await waitFor(session, 'return !document.querySelector(".audio-preview")');
    assert.ok((await invoke(session, 'app_status')).json);
  });

  it('asks to wait instead of closing while a render runs, and closes once it was cancelled', async () => {
    // The tool never replaces a file, and the test before left its three-channel WAV here.
    rmSync(answer, { force: true });
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${answer}`, `--seconds=${SUNG_SECONDS}`, '--seed=3']);
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 60000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 60000);
    // The automatic correction starts the render; note what the frame shows when the wait
    // text appears.
    await waitFor(session, leadBadgeIs('Rendering'), 120000);
    await session.execute(`window.__atWait = null;
      new MutationObserver((_, observer) => {
        const alert = document.querySelector('.toolbar-errors [role=alert]');
        if (!alert) return;
        window.__atWait = [alert.textContent, document.querySelector('.tracks-row[data-track-id="vocal"] .tracks-head .chip')?.textContent];
        observer.disconnect();
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await pressKeys('ctrl+q');
    await waitFor(session, 'return window.__atWait !== null', 10000);
    assert.deepEqual(await session.execute('return window.__atWait'), [`Session${WAIT_TEXT}`, 'Rendering']);
    assert.equal(exitStatus(app), null);
    await screenshot(session, 'app-close-while-rendering.png');
    await clickButton(session, 'Cancel');
    await waitFor(session, leadBadgeIs('Cancelled'), 60000);
    // The imported take is not saved, so the close asks first.
    await pressKeys('ctrl+q');
    await clickButton(session, 'Continue without saving').catch(() => undefined);
    assert.equal(await waitForExit(app), 0);
  });
});

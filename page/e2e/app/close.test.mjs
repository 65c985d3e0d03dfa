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
// Long enough that its render is still running when the close request arrives.
// The longest take the app imports: its render must outlast the close question, and the
// engine renders sections on every core.
const SUNG_SECONDS = 600;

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
    // On one processor, so the ten-minute take's render is still running when the last test
    // closes and cancels: on every core it can end first.
    app = prepareApp({ oneProcessor: true });
    // The open dialog always answers this path; each test puts its own file there.
    answer = join(app.folder, 'take.wav');
    ({ driver, session } = await launch(app, [`--automation-open-answer=${answer}`]));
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
    // A ten-minute take: its preview and analysis take many seconds on a loaded machine, and
    // this app has one processor (a busy loop beside it once held the preview past 120 s).
    await clickButton(session, 'Import this WAV', 300000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 120000);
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
    // A cancel pressed while the render is still being set up in the core has been lost (the
    // render ran on): pressed again while the badge still says Rendering, at most three times.
    // A debug build on one processor shared with a busy loop has taken more than 60 s to reach
    // a cancel check and show it: the app, its web process and the render share that core.
    for (let press = 1; ; press += 1) {
      await clickButton(session, 'Cancel');
      try {
        await waitFor(session, leadBadgeIs('Cancelled'), press === 3 ? 180000 : 60000);
        break;
      } catch (failure) {
        const badge = await session.execute(`return document.querySelector('.tracks-row[data-track-id="vocal"] .tracks-head .chip')?.textContent`);
        if (badge === 'Cancelled') break;
        if (press === 3 || badge !== 'Rendering') throw failure;
      }
    }
    // The imported take is not saved, so the close asks first.
    await pressKeys('ctrl+q');
    await clickButton(session, 'Continue without saving').catch(() => undefined);
    assert.equal(await waitForExit(app), 0);
  });
});

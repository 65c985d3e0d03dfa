// The page's own decisions in the real window: a session key with a page dialog open does
// nothing, closing with unsaved changes asks first, and a downloaded update passes the
// action gate and restarts into the new build.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { clickButton, clickLabelled } from './clicks.mjs';
import {
  BINARY, dismissWindow, exitStatus, launch, prepareApp, pressKeys, saveArtefact, staysFalse, stopApp, until,
  visibleWindows, waitFor, waitForExit, waitForWindow,
} from './harness.mjs';
import { NEWER, startFeed } from './updateFeed.mjs';

const CONNECTED = 'return document.querySelector(".connection")?.dataset.state === "connected"';
const SAVE_DIALOG = 'Save Pelmora session';
const PROMPT_SHOWN = 'return document.querySelector("dialog[open] h2")?.textContent === "Save your session first?"';

describe('a recording with unsaved changes', { timeout: 180000 }, () => {
  let app;
  let driver;
  let session;

  before(async () => {
    app = prepareApp();
    const take = join(app.folder, 'take.wav');
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${take}`, '--seconds=4']);
    ({ driver, session } = await launch(app, [`--automation-open-answer=${take}`]));
    await waitFor(session, CONNECTED);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await waitFor(session, 'return document.querySelector(".session-identity")?.dataset.dirty === "true"', 20000);
  });

  after(async () => {
    if (session) await session.end().catch(() => undefined);
    if (driver) driver.stop();
    if (app) stopApp(app);
  });

  const sessionFiles = () => readdirSync(app.folder).filter((name) => name.endsWith('.pmsession'));

  it('Ctrl+S with the Export dialog open does nothing; once it is closed the key saves', async () => {
    await clickButton(session, 'Export');
    await waitFor(session, 'return !!document.querySelector("dialog.export-dialog[open]")');
    await pressKeys('ctrl+s');
    assert.ok(await staysFalse(() => visibleWindows(SAVE_DIALOG).length > 0), 'the key asked for a file behind the dialog');
    assert.deepEqual(sessionFiles(), []);
    await clickLabelled(session, 'Close export');
    await waitFor(session, 'return !document.querySelector("dialog[open]")');
    await pressKeys('ctrl+s');
    try {
      await waitForWindow(SAVE_DIALOG);
    } finally {
      await dismissWindow(SAVE_DIALOG);
    }
    assert.deepEqual(sessionFiles(), []);
  });

  it('closing asks to save first, and "Continue without saving" exits with 0', async () => {
    await waitFor(session, 'return !document.querySelector(".app main[inert]")');
    await pressKeys('ctrl+q');
    await waitFor(session, PROMPT_SHOWN);
    assert.equal(exitStatus(app), null);
    saveArtefact('app-save-prompt.png', Buffer.from(await session.screenshot(), 'base64'));
    // The app may end before the driver answers the click; the exit status tells.
    await clickButton(session, 'Continue without saving').catch(() => undefined);
    assert.equal(await waitForExit(app), 0);
    session = null;
  });
});

describe('installing a downloaded update', { timeout: 120000 }, () => {
  it('passes the gate, replaces the executable and starts the new build', async () => {
    const app = prepareApp();
    const feed = await startFeed(app.folder);
    const started = join(app.folder, 'new-build-started');
    // The "new build" notes that it ran, with the switches it was given.
    const release = Buffer.from(`#!/bin/sh\necho "$@" > "${started}"\n`);
    feed.serve(NEWER, release, feed.sign('release.bin', release, `version:${NEWER}`));
    const { driver, session } = await launch(app, feed.switches());
    try {
      // The page's own check at start finds and downloads it.
      await waitFor(
        session,
        `return document.querySelector('.update-notice')?.textContent.startsWith('Pelmora v${NEWER} is downloaded and ready to install.')`,
        30000,
      );
      await clickButton(session, 'Install and restart');
      assert.equal(await waitForExit(app, 20000), 0);
      await until(() => existsSync(started), 'the new build to start');
      assert.deepEqual(readFileSync(app.binary), release);
      assert.match(readFileSync(started, 'utf8'), /--automation/);
    } finally {
      await session.end().catch(() => undefined);
      driver.stop();
      stopApp(app);
      feed.stop();
    }
  });
});

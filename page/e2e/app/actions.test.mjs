// The page's own decisions in the real window: a session key with a page dialog open does
// nothing, closing with unsaved changes asks first (in a prompt padded as the kit's dialogs
// are), and a downloaded update passes the action gate and restarts into the new build.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';

import { clickButton, clickLabelled } from './clicks.mjs';
import {
  BINARY, exitStatus, launch, prepareApp, pressKeys, saveArtefact, staysFalse, stopApp, until, waitFor, waitForExit,
} from './harness.mjs';
import { NEWER, startFeed } from './updateFeed.mjs';
import { shows } from './sentences.mjs';

const CONNECTED = 'return document.querySelector(".connection")?.dataset.state === "connected"';
const PROMPT_SHOWN = 'return document.querySelector("dialog[open] h2")?.textContent === "Save your session first?"';

/** Launches the app with a short take imported and never saved; saves answer `saved`. */
async function withUnsavedTake(test) {
  const app = prepareApp();
  const take = join(app.folder, 'take.wav');
  const saved = join(app.folder, 'take.pmsession');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${take}`, '--seconds=4']);
  const { driver, session } = await launch(app, [`--automation-open-answer=${take}`, `--automation-save-folder=${app.folder}`]);
  try {
    await waitFor(session, CONNECTED);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await waitFor(session, 'return document.querySelector(".session-identity")?.dataset.dirty === "true"', 20000);
    await test({ app, session, saved });
  } finally {
    await session.end().catch(() => undefined);
    driver.stop();
    stopApp(app);
  }
}

describe('a take with unsaved changes', { timeout: 180000 }, () => {
  it('Ctrl+S with the Export dialog open writes nothing; once it is closed the key saves', () =>
    withUnsavedTake(async ({ session, saved }) => {
      await clickButton(session, 'Export');
      await waitFor(session, 'return !!document.querySelector("dialog.export-dialog[open]")');
      await pressKeys('ctrl+s');
      assert.ok(await staysFalse(() => existsSync(saved)), 'the key saved behind the dialog');
      await clickLabelled(session, 'Close export');
      await waitFor(session, 'return !document.querySelector("dialog[open]")');
      await pressKeys('ctrl+s');
      await until(() => existsSync(saved), 'Ctrl+S to save once no dialog is open');
    }));

  it('closing asks to save first, and "Continue without saving" exits with 0', () =>
    withUnsavedTake(async ({ app, session, saved }) => {
      await pressKeys('ctrl+q');
      await waitFor(session, PROMPT_SHOWN);
      assert.equal(exitStatus(app), null);
      // Its content stands 24 px inside its border on every side.
      const insets = await session.execute(`const dialog = document.querySelector('dialog[open]');
        const box = dialog.getBoundingClientRect();
        const border = parseFloat(getComputedStyle(dialog).borderTopWidth);
        const parts = [...dialog.children].map((child) => child.getBoundingClientRect());
        return [
          Math.min(...parts.map((r) => r.left)) - box.left, box.right - Math.max(...parts.map((r) => r.right)),
          parts[0].top - box.top, box.bottom - parts[parts.length - 1].bottom,
        ].map((inset) => Math.round(inset - border));`);
      assert.deepEqual(insets, [24, 24, 24, 24]);
      saveArtefact('app-save-prompt.png', Buffer.from(await session.screenshot(), 'base64'));
      // The app may end before the driver answers the click; the exit status tells.
      await clickButton(session, 'Continue without saving').catch(() => undefined);
      assert.equal(await waitForExit(app), 0);
      assert.equal(existsSync(saved), false);
    }));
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
        `return ${shows('.update-notice', `Pelmora v${NEWER} is downloaded and ready to install.`)}`,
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

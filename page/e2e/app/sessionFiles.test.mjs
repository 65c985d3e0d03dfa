// The session file through the user's road in the real app: import, analyse and edit a sung
// WAV, save it with Ctrl+S (the shell's automation answer stands in for the save dialog),
// then start the app again: it reopens the file by itself, with nothing unsaved. A fresh app,
// remembering nothing, opens the same file from its typed path.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { clickButton, closeTrackSettings, leadBadgeIs, openTrackSettings, typeInto } from './clicks.mjs';
import { BINARY, closeApp, launch, prepareApp, pressKeys, saveArtefact, stopApp, storedOnDisk, until, waitFor, withFreshApp, xdotool } from './harness.mjs';

// The correction amount's slider, found by its label as a user finds it.
const AMOUNT = `[...document.querySelectorAll('label')].find((label) => label.textContent === 'Correction amount').control`;

/** This app's own shown window: an app another suite left behind may share the title. */
const ownWindow = (app) =>
  until(() => {
    try {
      return xdotool('search', '--onlyvisible', '--pid', readFileSync(app.pid, 'utf8').trim()).split('\n').pop();
    } catch {
      return false; // not shown yet
    }
  }, 'the app window');

const identity = (session) =>
  session.execute(`const identity = document.querySelector('.session-identity');
    return [identity.querySelector('.session-title').textContent, identity.dataset.dirty, identity.title];`);

it('Ctrl+S saves take.pmsession and reopens it, clean, at the next start; a fresh app opens it by its typed path', { timeout: 180000 }, async () => {
  const app = prepareApp();
  const wav = join(app.folder, 'take.wav');
  const file = join(app.folder, 'take.pmsession');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, '--seconds=3', '--seed=5']);
  const args = [`--automation-open-answer=${wav}`, `--automation-save-folder=${app.folder}`];
  let { driver, session } = await launch(app, args);
  try {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"');
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 20000);
    await waitFor(session, leadBadgeIs('Current'), 60000);
    // An edit, and its render, before the save.
    await session.execute(`${AMOUNT}.focus()`);
    await session.call('POST', '/actions', {
      actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: '\uE014' }, { type: 'keyUp', value: '\uE014' }] }],
    });
    await waitFor(session, `return document.querySelector('.session-identity')?.dataset.dirty === 'true'`);
    await waitFor(session, leadBadgeIs('Current'), 60000);
    assert.equal(existsSync(file), false);
    const amount = () => session.execute(`return ${AMOUNT}.value`);
    const edited = await amount();
    // With a dialog open the page leaves Ctrl+S alone.
    await closeTrackSettings(session);

    await pressKeys('ctrl+s', await ownWindow(app));
    await waitFor(session, `return document.querySelector('.session-identity')?.dataset.dirty === 'false'`, 30000);
    assert.ok(existsSync(file), 'the save wrote take.pmsession');
    assert.deepEqual(await identity(session), ['take', 'false', `${file} · Saved`]);
    await until(() => storedOnDisk(app.home, 'pelmora:last-session:v1'), 'the last session to reach the disk');
    assert.equal(await closeApp(app, session), 0);
    driver.stop();

    rmSync(app.status);
    ({ driver, session } = await launch(app, args));
    await waitFor(session, `return document.querySelector('.session-title')?.textContent === 'take'`, 60000);
    await clickButton(session, 'Tracks');
    await waitFor(session, leadBadgeIs('Current'), 30000);
    assert.deepEqual(await identity(session), ['take', 'false', `${file} · Opened`]);
    await openTrackSettings(session, 'Lead vocal');
    assert.equal(await amount(), edited);
    await closeTrackSettings(session);
    saveArtefact('session-reopened.png', Buffer.from(await session.screenshot(), 'base64'));
    assert.equal(await closeApp(app, session), 0);
  } finally {
    driver.stop();
    stopApp(app);
  }

  await withFreshApp([], async ({ session: fresh }) => {
    await waitFor(fresh, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await clickButton(fresh, 'File');
    await clickButton(fresh, 'Open by path…');
    await typeInto(fresh, '#audio-file-path', file);
    await clickButton(fresh, 'Open session');
    await waitFor(fresh, `return document.querySelector('.session-title')?.textContent === 'take'`, 60000);
    assert.deepEqual(await identity(fresh), ['take', 'false', `${file} · Opened`]);
  });
});

// The page's local storage lives in the XDG data folder and survives a restart.
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'node:test';

import { exitStatus, launch, prepareApp, sleep } from './harness.mjs';

async function closeApp(app, driver, session) {
  await session
    .executeAsync(`const done = arguments[0];
      window.__PELMORA__.invoke('close_app').then(() => done(true), () => done(false));`)
    .catch(() => {});
  const end = Date.now() + 10000;
  while (exitStatus(app) === null && Date.now() < end) await sleep(100);
  driver.stop();
  return exitStatus(app);
}

it('keeps local storage under the XDG data folder across a restart', { timeout: 60000 }, async () => {
  const app = prepareApp();
  let { driver, session } = await launch(app);
  await session.execute('localStorage.setItem("pelmora.theme", "light")');
  await sleep(1500); // local storage reaches the disk shortly after a write
  assert.equal(await closeApp(app, driver, session), 0);
  assert.ok(existsSync(join(app.home, 'data', 'local.pelmora.app', 'webview')));

  rmSync(app.status);
  ({ driver, session } = await launch(app));
  assert.equal(await session.execute('return localStorage.getItem("pelmora.theme")'), 'light');
  assert.equal(await closeApp(app, driver, session), 0);
});

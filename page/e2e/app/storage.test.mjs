// The page's local storage lives in the XDG data folder and survives a restart.
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'node:test';

import { closeApp, launch, prepareApp, stopApp, storedOnDisk, until } from './harness.mjs';

it('keeps local storage under the XDG data folder across a restart', { timeout: 60000 }, async () => {
  const app = prepareApp();
  let { driver, session } = await launch(app);
  try {
    await session.execute('localStorage.setItem("pelmora.theme", "light")');
    await until(() => storedOnDisk(app.home, 'pelmora.theme'), 'local storage to reach the disk');
    assert.equal(await closeApp(app, session), 0);
    driver.stop();
    assert.ok(existsSync(join(app.home, 'data', 'local.pelmora.app', 'webview')));

    rmSync(app.status);
    ({ driver, session } = await launch(app));
    assert.equal(await session.execute('return localStorage.getItem("pelmora.theme")'), 'light');
    assert.equal(await closeApp(app, session), 0);
  } finally {
    driver.stop();
    stopApp(app);
  }
});

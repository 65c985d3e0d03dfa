// The page's local storage lives in the XDG data folder and survives a restart.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'node:test';

import { closeApp, launch, prepareApp, stopApp, until } from './harness.mjs';

// Whether the local-storage database under the data folder holds this key yet (WebKit keeps
// keys as UTF-16 text; the write-ahead log holds it first).
function storedOnDisk(home, key) {
  const folder = join(home, 'data', 'local.pelmora.app', 'webview', 'localstorage');
  if (!existsSync(folder)) return false;
  const needles = [Buffer.from(key, 'utf16le'), Buffer.from(key, 'utf8')];
  return readdirSync(folder).some((name) => {
    try {
      const bytes = readFileSync(join(folder, name));
      return needles.some((needle) => bytes.includes(needle));
    } catch {
      return false; // a file replaced while we read it
    }
  });
}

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

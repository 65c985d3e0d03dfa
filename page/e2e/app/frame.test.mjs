// The application frame inside the real desktop shell: it boots, calls app_status through
// the real bridge and shows the core's version in its connection line.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launch, prepareApp, saveArtefact, waitFor } from './harness.mjs';

describe('application frame in the desktop shell', { timeout: 60000 }, () => {
  let driver;
  let session;

  before(async () => {
    ({ driver, session } = await launch(prepareApp()));
  });

  after(async () => {
    if (session) await session.end();
    if (driver) driver.stop();
  });

  it('connects to the core and shows its version', async () => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"');
    const line = await session.execute(`const line = document.querySelector('.connection');
      return [line.textContent, line.title, document.querySelector('.app').dataset.workflowStage];`);
    assert.deepEqual(line, [
      'Desktop shell connected · v0.5.19',
      'Desktop shell connected · v0.5.19 · Audio stays local',
      'empty',
    ]);
    saveArtefact('frame-connected.png', Buffer.from(await session.screenshot(), 'base64'));
  });
});

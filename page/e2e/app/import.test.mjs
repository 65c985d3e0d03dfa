// Bringing audio into the real app: a generated sung WAV chosen through the open dialog (the
// shell's automation answer stands in for the native chooser) is previewed by the real core
// and WebKit's decoder and imported as the lead; a second generated WAV, typed as a path, is
// previewed and added as the instrumental, decoded by the player and timed with its offset.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { click, clickButton, clickLabelled, closeTrackSettings, LEAD_LOADED, openTrackSettings, typeInto } from './clicks.mjs';
import { BINARY, launch, prepareApp, screenshot, stopApp, waitFor } from './harness.mjs';
import { previewShown } from './previews.mjs';

const SUNG_SECONDS = 4;
const BAND_SECONDS = 6;

const read = (session, script) => session.execute(script);

describe('audio import and preview in the desktop shell', { timeout: 180000 }, () => {
  let app;
  let driver;
  let session;
  let vocal;
  let band;

  before(async () => {
    app = prepareApp();
    vocal = join(app.folder, 'sung take.wav');
    band = join(app.folder, 'band.wav');
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${vocal}`, `--seconds=${SUNG_SECONDS}`, '--seed=5']);
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${band}`, `--seconds=${BAND_SECONDS}`, '--seed=9']);
    ({ driver, session } = await launch(app, [`--automation-open-answer=${vocal}`]));
  });

  after(async () => {
    if (session) await session.end();
    if (driver) driver.stop();
    if (app) stopApp(app);
  });

  it('previews a WAV chosen through the open dialog and imports it as the lead', async () => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"');
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    assert.deepEqual(await previewShown(session), [
      'Preview before import',
      'sung take.wav',
      `${SUNG_SECONDS}.0s · Mono`,
      'sung take.wav waveform, mono',
      [1200],
    ]);
    await screenshot(session, 'import-app-vocal-preview.png');
    await clickButton(session, 'Import this WAV');
    await waitFor(session, LEAD_LOADED, 20000);
    assert.equal(await read(session, 'return document.querySelector(\'.tracks-row[data-track-id="vocal"] .tracks-detail\').textContent'), 'sung take.wav');
  });

  it('adds a second WAV by path as the instrumental, which plays with the lead at its own timing', async () => {
    await click(session, 'xpath', '//section[@aria-label="Instrumental"]//button[normalize-space(.)="By path…"]');
    await waitFor(session, 'return document.activeElement?.id === "audio-file-path"');
    await typeInto(session, '#audio-file-path', `  ${band}  `);
    await clickButton(session, 'Preview this file');
    assert.deepEqual(await previewShown(session), [
      'Preview backing track',
      'band.wav',
      `${BAND_SECONDS}.0s · Mono`,
      'band.wav waveform, mono',
      [1200],
    ]);
    await screenshot(session, 'import-app-backing-preview.png');
    await clickButton(session, 'Use as backing track');

    // The player decodes the instrumental and lays it against the lead.
    await openTrackSettings(session, 'Instrumental');
    await waitFor(session, 'return document.querySelector(".instrumental-panel")?.dataset.ready === "true"', 20000);
    assert.equal(await read(session, 'return document.querySelector(".instrumental-panel .track-head-file").textContent'), 'band.wav');
    await waitFor(session, 'return document.querySelector("#backing-offset")?.value === "0"');
    assert.equal(await read(session, 'return document.querySelector(\'[aria-label="Reset timing to 0 s"]\').disabled'), true);
    await typeInto(session, '#backing-offset', '0.5');
    await waitFor(session, 'return document.querySelector(\'[aria-label="Reset timing to 0 s"]\').disabled === false');
    await closeTrackSettings(session);

    await waitFor(session, 'return document.querySelector(\'.transport [aria-label="Play"]\')?.disabled === false', 20000);
    await clickLabelled(session, 'Play');
    await waitFor(session, 'return !!document.querySelector(\'.transport [aria-label="Pause"]\')', 10000);
    await screenshot(session, 'import-app-instrumental.png');
    await clickLabelled(session, 'Pause');
    await openTrackSettings(session, 'Instrumental');
    assert.equal(await read(session, 'return document.querySelector("#backing-offset").value'), '0.5');
  });
});

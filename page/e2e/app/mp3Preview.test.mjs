// The app previews its own MP3 export: a 20 s mix of a sung lead and an instrumental, exported
// as MP3 (constant bit rate, no info frame, whose length WebKit's media element reads as 0 s),
// is opened in the lead's preview by path and shows its length, read by ffmpeg apart, and
// plays. The same frames repeated past ten minutes are still refused by the preview's rule.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { it } from 'node:test';

import { click, clickButton, closeTrackSettings, importLead, openTrackSettings, typeInto } from './clicks.mjs';
import { exportAs, readWav } from './exports.mjs';
import { BINARY, screenshot, waitFor, withFreshApp } from './harness.mjs';
import { previewShown } from './previews.mjs';

const SECONDS = 20;

/** Opens the preview of `path` through a panel's "By path…" button. */
async function previewByPath(session, section, path) {
  await click(session, 'xpath', `//section[@aria-label="${section}"]//button[normalize-space(.)="By path…"]`);
  await waitFor(session, 'return document.activeElement?.id === "audio-file-path"');
  await typeInto(session, '#audio-file-path', path);
  await clickButton(session, 'Preview this file');
}

async function closePreview(session) {
  await clickButton(session, 'Cancel preview');
  await waitFor(session, 'return !document.querySelector(".audio-preview")');
}

/** The seconds ffmpeg decodes from an MP3, as the preview writes them. */
function decodedLength(mp3, folder) {
  const wav = join(folder, 'decoded.wav');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', mp3, '-c:a', 'pcm_s16le', wav]);
  const { rate, channels } = readWav(readFileSync(wav));
  return `${(channels[0].length / rate).toFixed(1)}s`;
}

it('previews its own 20 s MP3 export with its length, and refuses the same frames past ten minutes', { timeout: 300000 }, async () => {
  const folder = join(process.env.TMPDIR ?? '/tmp', `mp3-preview-${process.pid}`);
  const saves = join(folder, 'saves');
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(saves, { recursive: true });
  const lead = join(folder, 'take.wav');
  const band = join(folder, 'band.wav');
  const sung = (path, seed) =>
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${path}`, `--seconds=${SECONDS}`, `--seed=${seed}`]);
  sung(lead, 5);
  sung(band, 9);

  await withFreshApp([`--automation-open-answer=${lead}`, `--automation-save-folder=${saves}`], async ({ session }) => {
    await importLead(session);
    await previewByPath(session, 'Instrumental', band);
    await clickButton(session, 'Use as backing track', 20000);
    await openTrackSettings(session, 'Instrumental');
    await waitFor(session, 'return document.querySelector(".instrumental-panel")?.dataset.ready === "true"', 20000);
    await closeTrackSettings(session);

    const exported = await exportAs(session, 'mp3-192', null, 'original-mix');
    const mp3 = join(saves, 'take-original-mix.mp3');
    assert.deepEqual(exported.alert, ['Saved as a separate file', mp3]);

    await openTrackSettings(session, 'Lead vocal');
    await previewByPath(session, 'Lead vocal', mp3);
    assert.deepEqual(await previewShown(session), [
      'Preview before import',
      basename(mp3),
      `${decodedLength(mp3, folder)} · Stereo`,
      `${basename(mp3)} waveform, left and right channels`,
      [1200, 1200],
    ]);
    // It plays: the element's clock moves the position on.
    await clickButton(session, 'Play preview');
    await waitFor(session, 'return Number(document.querySelector("#preview-position").value) > 0.5', 20000);
    await screenshot(session, 'mp3-preview-own-export.png');
    await clickButton(session, 'Pause preview');
    await closePreview(session);

    // The export's frames 31 times over: 620 s of the same kind of file.
    const long = join(folder, 'long.mp3');
    writeFileSync(long, Buffer.concat(Array.from({ length: 31 }, () => readFileSync(mp3))));
    await previewByPath(session, 'Lead vocal', long);
    await waitFor(session, 'return !!document.querySelector(".audio-preview .alert")', 30000);
    assert.deepEqual(
      await session.execute('return [...document.querySelector(".audio-preview .alert-body").childNodes].map((n) => n.textContent)'),
      ['Preview unavailable', 'Preview supports songs up to 10 minutes long.'],
    );
    await screenshot(session, 'mp3-preview-too-long.png');
  });
  rmSync(folder, { recursive: true, force: true });
});

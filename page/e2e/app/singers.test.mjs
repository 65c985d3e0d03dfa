// A further singer in the real app: a generated lead is imported, a second generated
// recording is added as a singer through "Add vocal track…", the frame shows it in the piano
// roll and the tracks view, and the page's tapped output hears it alone when it is soloed and
// falls silent when it is then muted; a third recording then comes in by its typed path, and
// its start offset is typed into its field.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { tapContexts } from '../outputTap.mjs';
import { hearMore, SILENT, watchOutput } from './hearing.mjs';
import { clickButton, clickLabelled, closeTrackSettings, LEAD_LOADED, openTrackSettings, typeInto } from './clicks.mjs';
import { BINARY, saveArtefact, waitFor, withFreshApp } from './harness.mjs';

const SUNG_SECONDS = 10;

it('adds a second recording as a singer, shows it in the frame and hears it in the mix, then a third by its typed path', { timeout: 240000 }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'pelmora-singers-'));
  // The shell's automation answers every file dialog with one path: the singer's recording is
  // written there once the lead is in the core.
  const answer = join(folder, 'take.wav');
  const sung = (seed) => {
    const made = join(folder, `sung ${seed}.wav`);
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${made}`, `--seconds=${SUNG_SECONDS}`, `--seed=${seed}`]);
    renameSync(made, answer);
  };
  sung(3);
  await withFreshApp([`--automation-open-answer=${answer}`], async ({ session }) => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await session.execute(`(${tapContexts})(true); (${watchOutput})();`);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 15000);
    await waitFor(session, LEAD_LOADED, 20000);

    sung(11);
    await session.execute(`document.querySelector('.tracks-page').scrollIntoView({ block: 'start' })`);
    await clickButton(session, '+ Add track');
    await clickButton(session, 'Add vocal track…');
    // The new singer is the vocal edited in the piano roll.
    await waitFor(session, 'return document.querySelector(".singer-editor h2")?.textContent === "Editing take"', 20000);
    const chosen = await session.execute('return document.querySelector("#vocal-editor-track").value');
    assert.match(chosen, /^singer-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    saveArtefact('singers-editor.png', Buffer.from(await session.screenshot(), 'base64'));

    await clickButton(session, 'Tracks');
    await waitFor(session, `return document.querySelector('.tracks-row[data-track-id="${chosen}"]')?.dataset.audible === 'true'`);
    // Soloed, the singer is all the mix plays.
    await clickLabelled(session, 'Solo take');
    await waitFor(session, `return document.querySelector('.transport [aria-label="Play"]')?.disabled === false`, 20000);
    await clickLabelled(session, 'Play');
    await waitFor(session, `return !!document.querySelector('.transport [aria-label="Pause"]')`);
    const soloed = await hearMore(session, 1.5);
    const heard = await session.execute(`return window.__rmsAfter(${soloed})`);
    assert.ok(heard > 100 * SILENT, `the soloed singer is heard at RMS ${heard}`);
    saveArtefact('singers-tracks.png', Buffer.from(await session.screenshot(), 'base64'));

    // Muted while still the only solo, nothing is heard: what played was the singer.
    await clickLabelled(session, 'Mute take');
    await waitFor(session, `return document.querySelector('.tracks-row[data-track-id="${chosen}"]').dataset.audible === 'false'`);
    await hearMore(session, 0.5);
    const muted = await hearMore(session, 1);
    const left = await session.execute(`return window.__rmsAfter(${muted})`);
    assert.ok(left < SILENT, `the muted singer is silent: RMS ${left}`);
    await clickLabelled(session, 'Pause');

    // A third recording, away from the dialog's answer, comes in by its typed path.
    const alto = join(folder, 'alto.wav');
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${alto}`, `--seconds=${SUNG_SECONDS}`, '--seed=12']);
    await session.execute(`document.querySelector('.tracks-page').scrollIntoView({ block: 'start' })`);
    await clickButton(session, '+ Add track');
    await clickButton(session, 'Add vocal by path…');
    await typeInto(session, '#audio-file-path', alto);
    await clickButton(session, 'Add vocal track');
    await waitFor(session, 'return document.querySelector(".singer-editor h2")?.textContent === "Editing alto"', 20000);

    // Its start offset, typed key by key into the real field, keeps the field's focus and is
    // stored whole: the song then runs to the singer's end, 12 s and its 10 s recording.
    await clickButton(session, 'Tracks');
    await openTrackSettings(session, 'alto');
    const field = `document.querySelector('[aria-label="alto start offset in seconds"]')`;
    await typeInto(session, '[aria-label="alto start offset in seconds"]', '12');
    assert.deepEqual(await session.execute(`return [${field}.value, document.activeElement === ${field}]`), ['12', true]);
    await session.execute(`${field}.blur()`);
    await waitFor(session, `return document.querySelector('.transport-clock').textContent.endsWith('/00:22.000')`);
    assert.equal(await session.execute(`return ${field}.value`), '12');
    await closeTrackSettings(session);
  });
});

// The song's tracks over the piano roll in the real app: a generated lead is imported and the
// roll shows its vocal strip, the overview folded; the roll's "Song tracks" switch opens it,
// and the lead's mute and volume there are heard in the page's tapped output while the lead
// plays: muted or at 0 % it falls silent, unmuted at 200 % it is heard again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { tapContexts } from '../outputTap.mjs';
import { hearMore, SILENT, watchOutput } from './hearing.mjs';
import { click, clickButton, clickLabelled, LEAD_LOADED } from './clicks.mjs';
import { BINARY, saveArtefact, waitFor, withFreshApp } from './harness.mjs';

const SUNG_SECONDS = 30;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const HOME = '\uE011';
const END = '\uE010';

const OVERVIEW = '.piano-roll .track-overview-disclosure';
const vocalHeader = `${OVERVIEW} .track-overview-header[data-track="vocal"]`;

/** The RMS of what the output plays over the next second, after a second for a change to reach the tap. */
async function heardLevel(session) {
  await hearMore(session, 1);
  const from = await hearMore(session, 1);
  return session.execute(`return window.__rmsAfter(${from})`);
}

async function pressKey(session, selector, key) {
  const element = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${element[ELEMENT]}/value`, { text: key });
}

it('opens the folded song tracks from the roll and mutes and levels the lead in the mix from there', { timeout: 180000 }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'pelmora-overview-'));
  const wav = join(folder, 'sung take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SUNG_SECONDS}`, '--seed=3']);
  await withFreshApp([`--automation-open-answer=${wav}`], async ({ session }) => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await session.execute(`(${tapContexts})(true); (${watchOutput})();`);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await waitFor(session, LEAD_LOADED, 20000);

    await clickButton(session, 'Piano roll');
    await waitFor(session, `return document.querySelector(${JSON.stringify(OVERVIEW)})?.dataset.expanded === 'false'`, 20000);
    const folded = await session.execute(
      `const strip = document.querySelector('${OVERVIEW} .track-overview-collapsed [aria-label="Unified vocal waveform"]');
       const overview = document.querySelector('${OVERVIEW} .track-overview');
       const toggle = document.querySelector('.piano-roll-tools [aria-label="Song tracks"]');
       return [strip.getBoundingClientRect().height > 0, overview.getBoundingClientRect().height, toggle.getAttribute('aria-pressed')];`,
    );
    assert.deepEqual(folded, [true, 0, 'false'], 'the roll starts with the vocal strip and the tracks folded');
    saveArtefact('overview-folded.png', Buffer.from(await session.screenshot(), 'base64'));

    await clickLabelled(session, 'Song tracks');
    await waitFor(session, `return document.querySelector(${JSON.stringify(OVERVIEW)}).dataset.expanded === 'true'`);
    await waitFor(session, `return document.querySelector('${vocalHeader} [aria-label="Vocal volume"]')?.disabled === false`, 20000);
    saveArtefact('overview-open.png', Buffer.from(await session.screenshot(), 'base64'));

    await waitFor(session, `return document.querySelector('.transport [aria-label="Play"]')?.disabled === false`, 20000);
    await clickLabelled(session, 'Play');
    await waitFor(session, `return !!document.querySelector('.transport [aria-label="Pause"]')`);
    const playing = await heardLevel(session);
    const mute = `${vocalHeader} [aria-label="Mute vocal"]`;
    assert.ok(playing > 100 * SILENT, `the lead is heard at RMS ${playing}`);

    await click(session, 'css selector', mute);
    await waitFor(session, `return document.querySelector('${vocalHeader}').dataset.audible === 'false'`);
    const muted = await heardLevel(session);
    assert.ok(muted < SILENT, `muted from the overview, the lead is silent: RMS ${muted}`);

    await click(session, 'css selector', mute);
    await waitFor(session, `return document.querySelector('${vocalHeader}').dataset.audible === 'true'`);
    const volume = `${vocalHeader} [aria-label="Vocal volume"]`;
    await pressKey(session, volume, HOME);
    await waitFor(session, `return document.querySelector('${vocalHeader} .track-level-value')?.textContent === '0%'`);
    const silent = await heardLevel(session);
    assert.ok(silent < SILENT, `at 0 % the lead is silent: RMS ${silent}`);

    await pressKey(session, volume, END);
    await waitFor(session, `return document.querySelector('${vocalHeader} .track-level-value')?.textContent === '200%'`);
    const back = await heardLevel(session);
    assert.ok(back > 100 * SILENT, `at 200 % the lead is heard again at RMS ${back}`);
    await clickLabelled(session, 'Pause');
  });
});

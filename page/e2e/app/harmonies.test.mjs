// Harmony voices in the real app against the real core: a corrected lead gets a generated
// voice through "Add harmony" that the page's tapped output hears when it is soloed and not
// when it is muted; a WAV imported as a harmony becomes a voice; the tracks page is shot with
// the lead, two singers, the instrumental, two generated voices and the imported one; and
// the saved project, reopened at the next start, has its generated voices answered from the
// core's disk cache.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { tapContexts } from '../outputTap.mjs';
import { hearMore, SILENT, watchOutput } from './hearing.mjs';
import { clickButton, clickLabelled, closeTrackSettings, leadBadgeIs, openTrackSettings } from './clicks.mjs';
import { BINARY, closeApp, launch, prepareApp, saveArtefact, stopApp, until, waitFor } from './harness.mjs';
import { shows, textsUnder } from './sentences.mjs';

const SUNG_SECONDS = 8;

/** Whether the track with this label shows its clip's waveform, its audio ready. */
const clipShown = (label) => `return !!document.querySelector('.tracks-clip svg[aria-label=${JSON.stringify(`${label} waveform`)}]')`;

/** Chooses an option of the select with this label, as picking it from the list does. */
const choose = (session, label, value) =>
  session.execute(
    `const select = [...document.querySelectorAll('label')].find((l) => l.textContent === arguments[0]).control;
     select.value = arguments[1];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    [label, value],
  );

async function addHarmony(session, steps) {
  await session.execute(`document.querySelector('.tracks-page').scrollIntoView({ block: 'start' })`);
  await clickButton(session, '+ Add track');
  await choose(session, 'New voice', String(steps));
  await clickButton(session, 'Add harmony');
  await clickButton(session, 'Close track controls');
}

it('adds a generated and an imported harmony that play in the mix, and answers them from the cache after reopening', { timeout: 600000 }, async () => {
  const app = prepareApp();
  const wav = join(app.folder, 'take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SUNG_SECONDS}`, '--seed=3']);
  const args = [`--automation-open-answer=${wav}`, `--automation-save-folder=${app.folder}`];
  let { driver, session } = await launch(app, args);
  try {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await session.execute(`(${tapContexts})(true); (${watchOutput})();`);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 20000);
    await waitFor(session, leadBadgeIs('Current'), 90000);
    await closeTrackSettings(session);

    // A generated voice, heard alone under its solo, and not at all once muted.
    await addHarmony(session, 2);
    await waitFor(session, clipShown('Third above'), 120000);
    await clickLabelled(session, 'Solo Third above');
    await waitFor(session, `return document.querySelector('.transport [aria-label="Play"]')?.disabled === false`, 20000);
    await clickLabelled(session, 'Play');
    await waitFor(session, `return !!document.querySelector('.transport [aria-label="Pause"]')`);
    const soloed = await hearMore(session, 1.5);
    const heard = await session.execute(`return window.__rmsAfter(${soloed})`);
    assert.ok(heard > 100 * SILENT, `the soloed voice is heard at RMS ${heard}`);
    await clickLabelled(session, 'Mute Third above');
    await waitFor(session, `return document.querySelector('.tracks-row[data-kind="harmony"]').dataset.audible === 'false'`);
    await hearMore(session, 0.5);
    const muted = await hearMore(session, 1);
    const left = await session.execute(`return window.__rmsAfter(${muted})`);
    assert.ok(left < SILENT, `the muted voice is silent: RMS ${left}`);
    await clickLabelled(session, 'Pause');
    await clickLabelled(session, 'Mute Third above');
    await clickLabelled(session, 'Solo Third above');

    // The selected voice's "Effects" opens the chain editor on that voice's chain.
    await clickLabelled(session, 'Select Third above');
    await clickButton(session, 'Effects');
    await waitFor(session, `return ${shows('.chain-subtabs [role="tab"][aria-selected="true"]', 'Third above')}`, 20000);
    await clickButton(session, 'Tracks');

    // A WAV imported as a harmony (the dialog's answer is the sung take) becomes a voice.
    await session.execute(`document.querySelector('.tracks-page').scrollIntoView({ block: 'start' })`);
    await clickButton(session, '+ Add track');
    await clickButton(session, 'Import audio…');
    await waitFor(session, clipShown('take'), 60000);
    await clickButton(session, 'Close track controls');
    const imported = await session.execute(
      `const row = [...document.querySelectorAll('.tracks-row[data-kind="harmony"]')].find((r) => r.querySelector('.tracks-label')?.textContent === 'take');
       return row.querySelector('.tracks-detail').textContent;`,
    );
    assert.equal(imported, 'take.wav');

    // The rest of a full session: a second generated voice, two singers and the instrumental.
    await addHarmony(session, 4);
    await waitFor(session, clipShown('Fifth above'), 120000);
    for (let singer = 1; singer <= 2; singer += 1) {
      await session.execute(`document.querySelector('.tracks-page').scrollIntoView({ block: 'start' })`);
      await clickButton(session, '+ Add track');
      await clickButton(session, 'Add vocal track…');
      await waitFor(session, `return !!document.querySelector('.singer-editor h2')`, 30000);
      await clickButton(session, 'Tracks');
      await waitFor(session, `return document.querySelectorAll('.tracks-row[data-kind="vocal"]').length === ${1 + singer}`);
    }
    await clickButton(session, 'Choose instrumental…');
    await clickButton(session, 'Use as backing track', 20000);
    await waitFor(session, clipShown('Instrumental'), 30000);
    await waitFor(session, `return document.querySelectorAll('.tracks-row .tracks-clip svg:not([aria-label^="Preparing"])').length === 7`, 60000);
    const rows = await session.execute(`return [...document.querySelectorAll('.tracks-row')].map((row) => row.dataset.kind)`);
    assert.deepEqual(rows, ['vocal', 'vocal', 'vocal', 'instrumental', 'harmony', 'harmony', 'harmony']);
    // Shot in the largest window the display holds, so that every row shows.
    const rect = await session.windowRect();
    await session.call('POST', '/window/rect', { width: 1600, height: 1200 });
    await waitFor(session, `return innerWidth > ${rect.width}`);
    await waitFor(session, `return document.querySelectorAll('.tracks-row .tracks-clip svg:not([aria-label^="Preparing"])').length === 7`, 30000);
    await session.execute(`document.querySelector('.tracks-page').scrollIntoView({ block: 'start' });`);
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    saveArtefact('tracks-page.png', Buffer.from(await session.screenshot(), 'base64'));
    // The model connection sits in the page's header too, and its popover opens inside the window.
    const panel = '.tracks-page-head .rvc-info-btn';
    await session.execute(`document.querySelector(${JSON.stringify(panel)}).click()`);
    await waitFor(session, 'return !!document.querySelector(".rvc-info-pop")');
    const pop = await session.execute(`const r = document.querySelector(".rvc-info-pop").getBoundingClientRect(); return { top: r.top, bottom: r.bottom, unconnected: ${shows('.rvc-info-pop', 'No local model connected.')} };`);
    assert.equal(pop.unconnected, true, 'the popover says no model is connected');
    assert.ok(pop.top >= 0 && pop.bottom <= (await session.execute('return innerHeight')), `the popover spans ${pop.top}..${pop.bottom}`);
    saveArtefact('tracks-rvc-panel.png', Buffer.from(await session.screenshot(), 'base64'));
    await session.execute(`document.querySelector(${JSON.stringify(panel)}).click()`);
    await waitFor(session, 'return !document.querySelector(".rvc-info-pop")');
    // Each kind of row holds its panels in its settings dialog, in both themes.
    const singerName = await session.execute(`return document.querySelector('.tracks-row[data-kind="vocal"]:not([data-track-id="vocal"]) .tracks-label').textContent`);
    const dialogs = [['Lead vocal', 'lead', '.lead-panel'], [singerName, 'singer', '.singer-panel'], ['Instrumental', 'instrumental', '.instrumental-panel'], ['Third above', 'harmony', '.harmony-head']];
    for (const theme of ['dark', 'light']) {
      await session.execute(`document.documentElement.setAttribute('data-theme', ${JSON.stringify(theme)})`);
      for (const [label, name, panel] of dialogs) {
        await openTrackSettings(session, label);
        assert.deepEqual(
          await session.execute(`const dialog = document.querySelector('dialog.tracks-dialog[open]');
            return [dialog.querySelector('h2').textContent, !!dialog.querySelector(${JSON.stringify(panel)})]`),
          [`${label} settings`, true],
        );
        saveArtefact(`tracks-settings-${name}-${theme}.png`, Buffer.from(await session.screenshot(), 'base64'));
        await closeTrackSettings(session);
      }
    }
    await session.execute(`document.documentElement.removeAttribute('data-theme')`);
    await session.call('POST', '/window/rect', { width: rect.width, height: rect.height });

    // Saved and opened again at the next start: the generated voices come from the disk cache.
    await clickLabelled(session, 'Save');
    await waitFor(session, `return document.querySelector('.session-identity')?.dataset.dirty === 'false'`, 30000);
    assert.equal(await closeApp(app, session), 0);
    driver.stop();
    ({ driver, session } = await launch(app, args));
    await waitFor(session, `return document.querySelector('.session-title')?.textContent === 'take'`, 60000);
    await clickButton(session, 'Tracks');
    await waitFor(session, clipShown('Third above'), 120000);
    await waitFor(session, clipShown('Fifth above'), 120000);
    const infoButton = `[...document.querySelectorAll('.tracks-row button')].find((b) => (b.getAttribute('aria-label') ?? '').startsWith(arguments[0]))`;
    for (const name of ['Third above', 'Fifth above']) {
      const label = `RVC information for ${name}`;
      // A popover closes when its button leaves the view, so the button is shown first, as
      // a user scrolls to it: the last voice's row lies below the window's default height.
      await session.execute(`const button = ${infoButton}; button.scrollIntoView({ block: 'center' }); button.click()`, [label]);
      let shown = null;
      await until(
        async () => {
          shown = await session.execute(
            `return ${textsUnder(`document.getElementById(${infoButton}.getAttribute('aria-controls') ?? '')`)}`,
            [label],
          );
          return shown.includes('Harmony audio restored from disk. No rendering needed.');
        },
        `${name} answered from the cache`,
        10000,
      ).catch((error) => {
        throw new Error(`${error.message}; its information read: ${shown}`);
      });
      await session.execute(`${infoButton}.click()`, [label]);
    }
    assert.equal(await closeApp(app, session), 0);
  } finally {
    driver.stop();
    stopApp(app);
  }
});

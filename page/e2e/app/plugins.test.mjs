// Plugins in the real app: the test bundles, put in the user's plugin folder of a home of the
// test's own, are scanned by the plugin host and listed in the chain editor's browser; a saved
// session given a vocal chain of the test gain at −6 dB exports through the host, with effects,
// 6 dB quieter than the same session without it, and just as long.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { clickButton, clickLabelled, importAndCorrect, leadBadgeIs, typeInto } from './clicks.mjs';
import { exportAs, readWav } from './exports.mjs';
import { BINARY, invoke, saveArtefact, waitFor, withFreshApp } from './harness.mjs';
import { withManifest } from './sessionFile.mjs';

const GAIN_BUNDLE = 'PelmoraTestGain.vst3';
const GAIN_NAME = 'Pelmora Test Gain';

const rms = (channel) => Math.sqrt(channel.reduce((sum, v) => sum + v * v, 0) / channel.length);

/** Runs the test's apps with its own home, whose ".vst3" holds the test gain. */
async function withPluginHome(home, run) {
  const before = process.env.HOME;
  process.env.HOME = home;
  try {
    return await run();
  } finally {
    process.env.HOME = before;
  }
}

/** Opens the session in a fresh app and exports its corrected vocal with effects into a folder of its own. */
async function openAndExport(file, exports, name) {
  mkdirSync(exports);
  await withFreshApp([`--automation-save-folder=${exports}`], async ({ session }) => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await clickButton(session, 'File');
    await clickButton(session, 'Open by path…');
    await typeInto(session, '#audio-file-path', file);
    await clickButton(session, 'Open session');
    await waitFor(session, 'return document.querySelector(".session-identity")?.dataset.dirty === "false"', 60000);
    await clickButton(session, 'Tracks');
    await waitFor(session, leadBadgeIs('Current'), 60000);
    const outcome = await exportAs(session, 'wav16', `plugins-export-${name}.png`, 'vocal', true);
    assert.deepEqual(outcome.alert, ['Saved as a separate file', join(exports, 'take-corrected.wav')]);
  });
  return readWav(readFileSync(join(exports, 'take-corrected.wav')));
}

it('lists the test plugins in the chain editor and renders a vocal chain through them in an export', { timeout: 400000 }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'pelmora-plugins-'));
  const home = join(folder, 'home');
  mkdirSync(join(home, '.vst3'), { recursive: true });
  cpSync(join(dirname(BINARY), 'tests/vst3_plugins', GAIN_BUNDLE), join(home, '.vst3', GAIN_BUNDLE), { recursive: true });
  const wav = join(folder, 'take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, '--seconds=4', '--seed=6']);
  const saves = join(folder, 'saves');
  mkdirSync(saves);

  await withPluginHome(home, async () => {
    let classId;
    await withFreshApp([`--automation-open-answer=${wav}`, `--automation-save-folder=${saves}`], async ({ session }) => {
      await importAndCorrect(session);
      await clickLabelled(session, 'Save');
      await waitFor(session, `return document.querySelector('.session-identity')?.dataset.dirty === 'false'`, 30000);

      const reply = await invoke(session, 'vst3_plugins', { request: { refresh: false } });
      assert.ok('json' in reply, `the catalog answers: ${JSON.stringify(reply)}`);
      const listed = JSON.parse(reply.json);
      const gain = listed.find((plugin) => plugin.name === GAIN_NAME);
      assert.ok(gain, `the catalog lists the test gain: ${JSON.stringify(listed)}`);
      classId = gain.classId;

      await clickButton(session, 'Chain');
      const shown = `return [...document.querySelectorAll('.plugin-list button')].some((b) => b.textContent.includes(${JSON.stringify(GAIN_NAME)}))`;
      if (!(await session.execute('return !!document.querySelector(".plugin-list")'))) await clickButton(session, 'Plugins');
      await waitFor(session, shown, 30000);
      saveArtefact('plugins-browser.png', Buffer.from(await session.screenshot(), 'base64'));
    });

    const plain = join(saves, 'take.pmsession');
    const chained = join(folder, 'chained.pmsession');
    const slot = {
      id: 'gain1',
      plugin: { classId, name: GAIN_NAME, vendor: 'Pelmora tests', category: 'utility' },
      bypass: false,
      mix: 1,
      outputDb: -6,
    };
    const chain = { pre: [slot], dry: { levelDb: 0, mute: false, slots: [] }, lanes: [], post: [] };
    writeFileSync(chained, withManifest(readFileSync(plain), (m) => ({ ...m, ui: { ...m.ui, mix: { ...m.ui.mix, chain } } })));

    const dry = await openAndExport(plain, join(folder, 'dry'), 'dry');
    const wet = await openAndExport(chained, join(folder, 'wet'), 'chained');

    assert.equal(wet.channels[0].length, dry.channels[0].length, 'the chain keeps the length: its latency is compensated');
    const change = 20 * Math.log10(rms(wet.channels[0]) / rms(dry.channels[0]));
    assert.ok(Math.abs(change + 6) < 0.1, `the chain's −6 dB output is heard in the export: ${change.toFixed(3)} dB`);
  });
});

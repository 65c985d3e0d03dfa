// Voice conversion in the real app against the real core: the stand-in conversion runtime's
// model folder is connected through the folder dialog (answered under automation) and a
// generated harmony is converted with its progress in the voice's popover. While the runtime
// is set to fail, the voice keeps its native audio, shows the failure and export is refused.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { click, clickButton, closeTrackSettings, openTrackSettings } from './clicks.mjs';
import { BINARY, ROOT, until, waitFor, withFreshApp } from './harness.mjs';
import { shows, textsUnder } from './sentences.mjs';

const NOT_READY = 'Harmony voices are not ready. Wait for RVC, select Native after a failed conversion, or mute voices you want to leave out.';
const VOICE_BUTTON = '.tracks-row[data-kind="harmony"] .rvc-info-btn';

/** The first voice's conversion button: its state and label. */
const voiceButton = (session) =>
  session.execute(`const b = document.querySelector(${JSON.stringify(VOICE_BUTTON)}); return b ? { state: b.dataset.state, label: b.getAttribute('aria-label') } : null;`);

/** Opens the first voice's popover (pinned) and answers its texts, each whole. */
async function voicePopover(session) {
  // WebKitWebDriver does not scroll the workspace to what it clicks: the voice's row is brought
  // into view first, as a user would scroll to it.
  await session.execute(`const button = document.querySelector(${JSON.stringify(VOICE_BUTTON)});
    button.scrollIntoView({ block: 'center' });
    document.querySelector('[role="dialog"].rvc-info-pop') || button.click();`);
  await waitFor(session, 'return !!document.querySelector(".rvc-info-pop")');
  return session.execute(`return ${textsUnder('document.querySelector(".rvc-info-pop")')}`);
}

const closePopover = (session) =>
  session.execute(`if (document.querySelector('.rvc-info-pop')) document.querySelector(${JSON.stringify(VOICE_BUTTON)}).click()`);

async function popoverAction(session, text) {
  await voicePopover(session);
  await click(session, 'xpath', `//*[contains(@class,"rvc-info-pop")]//button[normalize-space(.)=${JSON.stringify(text)}]`);
}

it('connects the folder, converts a voice with progress, and keeps native audio with export refused while the runtime fails', { timeout: 600000 }, async () => {
  const folder = join(process.env.TMPDIR ?? '/tmp', `voice-conversion-${process.pid}`);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(join(folder, 'saves'), { recursive: true });
  const models = join(folder, 'rvc');
  execFileSync('/usr/bin/python3', [join(ROOT, 'core/tests/rvc_fixture/make_model_folder.py'), models]);
  const wav = join(folder, 'take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, '--seconds=4', '--seed=7']);
  const failing = join(folder, 'runtime-fails');
  writeFileSync(failing, '');
  process.env.PELMORA_RVC_STANDIN_FAIL = failing;

  const args = [`--automation-open-answer=${wav}`, `--automation-folder-answer=${models}`, `--automation-save-folder=${join(folder, 'saves')}`];
  try {
    await withFreshApp(args, async ({ session }) => {
      await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
      await clickButton(session, 'Import a vocal…');
      await clickButton(session, 'Open audio…');
      await clickButton(session, 'Import this WAV', 20000);
      await openTrackSettings(session, 'Lead vocal');
      await clickButton(session, 'Analyse', 30000);
      await waitFor(session, `return [...document.querySelectorAll('.chip')].some((chip) => chip.textContent === 'Current')`, 120000);
      await closeTrackSettings(session);

      await clickButton(session, '+ Add track');
      await clickButton(session, 'Add harmony');
      await clickButton(session, 'Close track controls');
      await waitFor(session, `return document.querySelector(${JSON.stringify(VOICE_BUTTON)})?.dataset.state === 'off'`, 20000);
      await waitFor(session, `return !!document.querySelector('.tracks-row[data-kind="harmony"] .tracks-clip svg')`, 120000);

      // The folder comes from the dialog, which the core requires before it connects one.
      await popoverAction(session, 'Connect RVC folder…');
      await waitFor(session, `return document.querySelector('.rvc-info-pop')?.textContent.includes('Model: ')`);
      await until(async () => (await voicePopover(session)).includes('Use connected voice'), 'the connected model', 60000);

      // While the runtime fails: native audio stays, the failure shows, export refuses.
      await popoverAction(session, 'Use connected voice');
      await waitFor(session, `return document.querySelector(${JSON.stringify(VOICE_BUTTON)})?.dataset.state === 'error'`, 180000);
      const failed = await voicePopover(session);
      assert.equal((await voiceButton(session)).label, 'RVC information for Third above: RVC needs attention');
      assert.ok(failed.includes('The native harmony remains available for listening. Export waits for the selected RVC voice.'), failed[0]);
      assert.doesNotMatch(failed[0], /does not match the connected model/);
      await closePopover(session);
      await clickButton(session, 'Export');
      await clickButton(session, 'Export vocal…', 20000);
      await waitFor(session, `return ${shows('.export-dialog', NOT_READY)}`, 20000);
      await session.execute('document.querySelector(\'[aria-label="Close export"]\').click()');

      // A failed job is not retried on its own; native and back asks again, and now it converts.
      unlinkSync(failing);
      await popoverAction(session, 'Use native voice');
      await waitFor(session, `return document.querySelector(${JSON.stringify(VOICE_BUTTON)})?.dataset.state === 'off'`);
      await popoverAction(session, 'Use connected voice');
      const settled = `const state = document.querySelector(${JSON.stringify(VOICE_BUTTON)})?.dataset.state; return state === 'ready' || state === 'error' ? state : null;`;
      const state = await until(() => session.execute(settled), 'the conversion to end', 180000);
      const converted = await voicePopover(session);
      assert.equal(state, 'ready', converted[0]);
      assert.ok(converted.includes('RVC audio ready'), converted[0]);
      const progress = /^\d+ of \d+ regions ready · \d+ reused · \d+ converted\.$|^RVC audio restored from disk\. No conversion needed\.$/;
      assert.ok(converted.some((text) => progress.test(text)), converted[0]);
      await closePopover(session);
      await clickButton(session, 'Export');
      await clickButton(session, 'Export vocal…', 20000);
      await waitFor(session, `return /Saved as a separate file/.test(document.querySelector('.export-dialog')?.textContent ?? '')`, 120000);
    });
  } finally {
    delete process.env.PELMORA_RVC_STANDIN_FAIL;
    rmSync(folder, { recursive: true, force: true });
  }
});

// The chain editor in the real app: a session the app saved is given a one-slot vocal chain in
// its manifest and opened in a fresh app. The live plugin stream is refused on this platform,
// so the Chain view shows the card with its latency still loading and the core's refusal with
// "Reload chains"; Play still runs, and the tapped output is as loud and starts as early as
// the same session's without the chain: dry and in time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { tapContexts } from '../outputTap.mjs';
import { clickButton, clickLabelled, closeTrackSettings, leadBadgeIs, openTrackSettings, typeInto } from './clicks.mjs';
import { BINARY, invoke, saveArtefact, waitFor, withFreshApp } from './harness.mjs';
import { withManifest } from './sessionFile.mjs';
import { shows } from './sentences.mjs';

const SUNG_SECONDS = 6;
const SLOT = {
  id: 'gain1',
  plugin: { classId: '0123456789ABCDEF0123456789ABCDEF', name: 'Test Gain', vendor: 'Pelmora tests', category: 'utility' },
  bypass: false,
  mix: 1,
  outputDb: 0,
};
const CHAIN = { pre: [SLOT], dry: { levelDb: 0, mute: false, slots: [] }, lanes: [], post: [] };
const SPEC = {
  pre: [{ id: SLOT.id, classId: SLOT.plugin.classId, bypass: false, mix: 1, gain: 1, state: null, sidechain: false }],
  dry: { gain: 1, slots: [] },
  lanes: [],
  post: [],
};

// In the page: the context frame at the press of Play, and the heard output's level and
// start against it.
function watchPlay() {
  const tap = () => window.__taps[window.__taps.length - 1];
  document.addEventListener('click', (event) => {
    if (event.target.closest?.('[aria-label="Play"]') && tap()) window.__playFrame = Math.round(tap().context.currentTime * tap().rate);
  }, true);
  window.__heard = () => {
    const record = tap();
    const left = [];
    for (const b of record?.blocks ?? []) left.push(...b.left);
    return left;
  };
  window.__heardSeconds = () => {
    const record = tap();
    const loud = record?.blocks.find((b) => b.left.some((v) => v !== 0));
    if (!loud) return 0;
    const last = record.blocks[record.blocks.length - 1];
    return (last.frame + last.left.length - loud.frame) / record.rate;
  };
  window.__measure = () => {
    const record = tap();
    const rate = record.rate;
    const heard = window.__heard();
    const onset = heard.findIndex((v) => Math.abs(v) > 1e-4);
    // The loud end of the 10 ms levels over 3 s: a chunk the tap loses on a busy machine
    // must not read as a quieter mix.
    const hop = Math.round(rate / 100);
    const levels = [];
    for (let at = onset; at + hop <= Math.min(heard.length, onset + 3 * rate); at += hop) {
      let sum = 0;
      for (let i = at; i < at + hop; i += 1) sum += heard[i] * heard[i];
      levels.push(Math.sqrt(sum / hop));
    }
    levels.sort((a, b) => a - b);
    const loud = levels[Math.floor(levels.length * 0.95)];
    return { levelDb: 20 * Math.log10(loud), startSeconds: (onset - window.__playFrame) / rate };
  };
}

async function openAndPlay(file, inspect) {
  return withFreshApp([], async ({ session }) => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await session.execute(`(${tapContexts})(true); (${watchPlay})();`);
    await clickButton(session, 'File');
    await clickButton(session, 'Open by path…');
    await typeInto(session, '#audio-file-path', file);
    await clickButton(session, 'Open session');
    await waitFor(session, `return document.querySelector('.transport [aria-label="Play"]')?.disabled === false`, 60000);
    await inspect?.(session);
    await session.execute('window.__lateStarts = 0');
    await clickLabelled(session, 'Play');
    await waitFor(session, 'return window.__heardSeconds() >= 3', 20000);
    await clickLabelled(session, 'Pause');
    return session.execute('return { ...window.__measure(), lateStarts: window.__lateStarts }');
  });
}

// A source the page asked to start less than a block ahead (the page held up past the engine's
// lead time, as on a loaded machine) begins late wherever a chain stands, so such a run says
// nothing of the chain's delay: it is played again, at most three times in all.
async function openAndPlayOnTime(file, inspect) {
  for (let run = 1; ; run += 1) {
    const played = await openAndPlay(file, inspect);
    if (played.lateStarts === 0 || run === 3) return played;
  }
}

it('opens a session with a vocal chain: the card waits, the refusal shows, and Play stays dry and in time', { timeout: 900000 }, async () => {
  const wavFolder = mkdtempSync(join(tmpdir(), 'pelmora-chain-'));
  const wav = join(wavFolder, 'take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SUNG_SECONDS}`, '--seed=4']);
  const plain = join(wavFolder, 'take.pmsession');
  await withFreshApp([`--automation-open-answer=${wav}`, `--automation-save-folder=${wavFolder}`], async ({ session }) => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 20000);
    await waitFor(session, leadBadgeIs('Current'), 60000);
    await closeTrackSettings(session);
    await clickLabelled(session, 'Save');
    await waitFor(session, `return document.querySelector('.session-identity')?.dataset.dirty === 'false'`, 30000);
  });
  const chained = join(wavFolder, 'chained.pmsession');
  writeFileSync(chained, withManifest(readFileSync(plain), (m) => ({ ...m, ui: { ...m.ui, mix: { ...m.ui.mix, chain: CHAIN } } })));

  const inspectChain = async (session) => {
    // The core's own words for a live stream on this platform.
    const reply = await invoke(session, 'vst3_stream_open', { request: { sampleRate: 48000, chain: SPEC } });
    assert.ok('error' in reply, 'the core refuses live plugin streams here');
    const refusal = JSON.parse(reply.error).message;
    await clickButton(session, 'Chain');
    await waitFor(session, `return !!document.querySelector('.chain-card-face[aria-label="Test Gain, Utility"]')`);
    await waitFor(session, `return ${shows('.chain-screen [role="alert"]', refusal)}`, 20000);
    const shown = await session.execute(`return {
      readouts: [...document.querySelectorAll('.chain-readout')].map((r) => r.textContent),
      reload: [...document.querySelectorAll('.chain-screen [role="alert"] button')].map((b) => b.textContent),
    }`);
    assert.deepEqual(shown, { readouts: ['Lanes none', 'Latency loading…'], reload: ['Reload chains'] });
    // Without a report no window can open, and the sidechain switch waits for the inputs.
    await clickLabelled(session, 'Test Gain, Utility');
    await waitFor(session, `return !!document.getElementById('sidechain-gain1')`);
    const inspector = await session.execute(`return {
      window: [...document.querySelectorAll('.chain-inspector button')].find((b) => b.textContent === 'Open plugin window')?.disabled,
      sidechain: document.getElementById('sidechain-gain1').disabled,
      waits: ${shows('.chain-inspector', 'Checking the plugin’s inputs…')},
    }`);
    assert.deepEqual(inspector, { window: true, sidechain: true, waits: true });
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    saveArtefact('chain-view-app.png', Buffer.from(await session.screenshot(), 'base64'));
  };
  // Each run is a fresh app whose tap starts its count at a moment of its own, which a loaded
  // machine can move by a good part of a chunk; a chain's delay would move every run alike,
  // so runs that disagree are played again, at most three rounds in all.
  let dry, withChain;
  for (let round = 1; ; round += 1) {
    dry = await openAndPlayOnTime(plain);
    withChain = await openAndPlayOnTime(chained, round === 1 ? inspectChain : undefined);
    if (Math.abs(withChain.startSeconds - dry.startSeconds) <= 0.1 || round === 3) break;
  }

  assert.ok(dry.levelDb > -40, `the session plays: ${dry.levelDb.toFixed(1)} dB`);
  assert.ok(Math.abs(withChain.levelDb - dry.levelDb) <= 0.5, `as loud with the refused chain: ${withChain.levelDb.toFixed(2)} against ${dry.levelDb.toFixed(2)} dB`);
  assert.ok(
    Math.abs(withChain.startSeconds - dry.startSeconds) <= 0.1,
    `as early with the refused chain: ${withChain.startSeconds.toFixed(3)} against ${dry.startSeconds.toFixed(3)} s after Play (late starts ${withChain.lateStarts} and ${dry.lateStarts})`,
  );
});

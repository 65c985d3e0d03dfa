// The song analyses in the real app: a generated vocal is imported and analysed, and a
// generated instrumental at 96.5 BPM (kick and snare bars under a C – Am – F – G triad
// progression, one chord a bar) is added by path. WebKit's module workers
// find its beat for the beat-grid panel and its chords for the piano roll's chord lane, and a
// chord opens the chord dialog with its circle of fifths; the beat grid's own fields then take
// a tempo and a beat offset typed key by key.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { click, clickButton, clickLabelled, closeTrackSettings, leadBadgeIs, openTrackSettings, revealOpened, typeInto } from './clicks.mjs';
import { BINARY, launch, prepareApp, saveArtefact, stopApp, waitFor } from './harness.mjs';
import { pcmWav } from './wav.mjs';

const RATE = 44100;
const BPM = 96.5;
const FIRST_BEAT = 0.3;
const BAND_SECONDS = 24;
const SUNG_SECONDS = 10;
// The tempo comb interpolates the onset envelope linearly between its 10 ms slots, which pulls
// a tempo towards the nearest whole-slot beat: 96.5 BPM (62.18 slots) reads as 96.8 (62).
const WHOLE_SLOT_PULL_BPM = 0.35;
// Root (MIDI) and whether the triad is minor, one a bar: C, Am, F, G.
const PROGRESSION = [
  [48, false],
  [45, true],
  [53, false],
  [55, false],
];
const NAMES = ['C', 'Am', 'F', 'G'];

const hz = (midi) => 440 * 2 ** ((midi - 69) / 12);

/** A repeatable noise source (xorshift32) for the snare. */
function noise(seed) {
  let state = seed;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2 ** 31 - 1;
  };
}

/**
 * The instrumental: a kick on each bar's first beat, a snare on the backbeats and a lighter kick
 * on the third, under each bar's triad over its root.
 */
function band() {
  const out = new Float32Array(BAND_SECONDS * RATE);
  const beat = 60 / BPM;
  const snare = noise(7);
  for (let i = 0; FIRST_BEAT + i * beat < BAND_SECONDS; i += 1) {
    const start = Math.round((FIRST_BEAT + i * beat) * RATE);
    const [level, decay, hit] = [
      [0.8, 0.08, (n) => Math.sin((2 * Math.PI * 55 * n) / RATE)],
      [0.4, 0.06, snare],
      [0.3, 0.08, (n) => Math.sin((2 * Math.PI * 70 * n) / RATE)],
      [0.4, 0.06, snare],
    ][i % 4];
    for (let n = 0; n < 6 * decay * RATE && start + n < out.length; n += 1) out[start + n] += level * Math.exp(-n / (decay * RATE)) * hit(n);
    if (i % 4 !== 0) continue;
    const [root, minor] = PROGRESSION[(i / 4) % PROGRESSION.length];
    const tones = [root - 12, root, root + (minor ? 3 : 4), root + 7].map(hz);
    const length = Math.min(out.length - start, Math.round(4 * beat * RATE));
    const fade = 0.01 * RATE;
    for (let n = 0; n < length; n += 1) {
      const envelope = Math.min(1, n / fade, (length - 1 - n) / fade);
      out[start + n] += 0.06 * envelope * tones.reduce((sum, f) => sum + Math.sin((2 * Math.PI * f * n) / RATE), 0);
    }
  }
  return out;
}

const read = (session, script) => session.execute(script);

async function screenshot(session, name) {
  await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  saveArtefact(name, Buffer.from(await session.screenshot(), 'base64'));
}

describe('song analysis in the desktop shell', { timeout: 180000 }, () => {
  let app;
  let driver;
  let session;

  before(async () => {
    app = prepareApp();
    const vocal = join(app.folder, 'sung take.wav');
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${vocal}`, `--seconds=${SUNG_SECONDS}`, '--seed=5']);
    writeFileSync(join(app.folder, 'band.wav'), pcmWav(band(), RATE));
    ({ driver, session } = await launch(app, [`--automation-open-answer=${vocal}`]));
  });

  after(async () => {
    if (session) await session.end();
    if (driver) driver.stop();
    if (app) stopApp(app);
  });

  it('detects the instrumental’s 96.5 BPM beat for the beat-grid panel', async () => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 30000);
    await waitFor(session, leadBadgeIs('Current'), 60000);
    await closeTrackSettings(session);

    await click(session, 'xpath', '//section[@aria-label="Instrumental"]//button[normalize-space(.)="By path…"]');
    await waitFor(session, 'return document.activeElement?.id === "audio-file-path"');
    await typeInto(session, '#audio-file-path', join(app.folder, 'band.wav'));
    await clickButton(session, 'Preview this file');
    await clickButton(session, 'Use as backing track', 20000);

    await openTrackSettings(session, 'Instrumental');
    await waitFor(session, 'return document.querySelector(".instrumental-panel")?.dataset.ready === "true"', 20000);
    const summary = `[...document.querySelectorAll('.instrumental-analysis .disclosure-summary')].find((s) => s.textContent.startsWith('Beat grid · '))`;
    await waitFor(session, `return !!${summary}`, 30000);
    const title = await read(session, `return ${summary}.textContent`);
    const bpm = Number(title.match(/^Beat grid · ([\d.]+) BPM$/)?.[1]);
    assert.ok(Math.abs(bpm - BPM) <= WHOLE_SLOT_PULL_BPM, `${title} for a ${BPM} BPM instrumental`);
    await clickButton(session, title);
    const status = await read(
      session,
      `return [...document.querySelectorAll('.instrumental-analysis [role="status"]')].map((s) => s.textContent).find((t) => t.includes('BPM detected'))`,
    );
    assert.equal(status, `${bpm} BPM detected · bar 1 at ${FIRST_BEAT.toFixed(2)} s`);
    await revealOpened(session, `${summary}.nextElementSibling`);
    await session.execute(`${summary}.parentElement.scrollIntoView({ block: 'end' })`);
    await screenshot(session, 'analysis-app-beat-grid.png');
    await closeTrackSettings(session);
  });

  it('shows the detected chords in the piano roll’s chord lane and opens a chord’s circle of fifths', async () => {
    await clickButton(session, 'Piano roll');
    const names = 'return [...document.querySelectorAll(".chord-lane .chord-block .chord-name")].map((n) => n.textContent)';
    await waitFor(session, `${names}.length >= ${NAMES.length}`, 30000);
    // The 10 s vocal spans the progression's first four bars.
    assert.deepEqual(await read(session, names), NAMES);
    await screenshot(session, 'analysis-app-chord-lane.png');

    await click(session, 'css selector', '.chord-lane .chord-block');
    await waitFor(session, 'return !!document.querySelector(".chord-dialog .chord-wheel")');
    assert.equal(await read(session, 'return document.querySelector(".chord-dialog .chord-preview-name").textContent'), NAMES[0]);
    // The wheel marks the chord's own cell; its numeral follows the key found in the vocal.
    assert.equal(await read(session, 'return document.querySelector(".chord-wheel .cof-selected")?.getAttribute("aria-label")'), 'C major, I, as it was');
    await screenshot(session, 'analysis-app-circle-of-fifths.png');
  });

  it('takes a tempo and a beat offset typed key by key into the beat grid’s fields', async () => {
    await click(session, 'xpath', '//dialog[contains(@class, "chord-dialog")]//button[normalize-space(.)="Cancel"]');
    await waitFor(session, 'return !document.querySelector("dialog.chord-dialog")');
    await clickButton(session, 'Tracks');
    await openTrackSettings(session, 'Instrumental');
    const grid = '.instrumental-analysis .track-more > .disclosure-summary';
    await click(session, 'css selector', grid);
    await revealOpened(session, `document.querySelector('${grid}').nextElementSibling`);
    // Each passes a number it stores on the way (96 of 96.5, 0.2 of 0.25), and keeps its focus.
    for (const [id, typed] of [['rhythm-bpm', '96.5'], ['rhythm-phase', '0.25']]) {
      const field = `document.getElementById('${id}')`;
      await typeInto(session, `#${id}`, typed);
      assert.deepEqual(await read(session, `return [${field}.value, document.activeElement === ${field}]`), [typed, true]);
      await session.execute(`${field}.blur()`);
      assert.equal(await read(session, `return ${field}.value`), typed);
    }
    await closeTrackSettings(session);
  });
});

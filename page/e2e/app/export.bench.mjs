// The export and the audio preview in the real app, on a ten-minute song at 48 kHz: the app's
// own page, worklet and encoder worker under its production policy, driven as a user drives
// them. A mono lead and a stereo instrumental are generated; the instrumental is previewed by
// path three times (press of "Preview this file" to the drawn waveform) and taken as the
// backing track; the session is saved, given the mix effects in its file (the app has no
// control for them yet) and opened in a fresh app, which exports the original vocal with the
// instrumental and the effects as MP3 320 and as WAV 24, three times each. The export dialog's
// steps are timed by the page's own clock as they appear: the offline mix is "Rendering mix"
// (the worklet's render, the master limiter and the copy out), an encode is "Encoding …" (the
// worker's start, the transfer and the encoder). A ten-minute stereo lead is beyond what the
// core imports (30 million samples), so the lead is mono; the mix it makes is stereo.
// Prints the median of each figure against its limit with the load and the CPU time the app's
// web and core processes spent in that step, and exits non-zero when a median misses.
// Run by scripts/bench through scripts/app-run (Xvfb and the app's own build tree).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { click, clickButton, clickLabelled, closeTrackSettings, LEAD_LOADED, openTrackSettings, typeInto } from './clicks.mjs';
import { exportAs } from './exports.mjs';
import { saveArtefact, until, waitFor, webProcessOf, withFreshApp } from './harness.mjs';
import { withManifest } from './sessionFile.mjs';
import { pcmWav } from './wav.mjs';

const RATE = 48000;
const SECONDS = 600;
const ROUNDS = 3;
const LIMITS = { preview: 3, mix: 20, 'mp3-320': 60, wav24: 2 };
// Every built-in effect on, as the Chromium benchmark sets them.
const EFFECTS = {
  bypass: false,
  eq: { enabled: true, highpassHz: 100, warmthDb: 2, presenceDb: 2, airDb: 2 },
  compressor: { enabled: true, thresholdDb: -24, ratio: 3, attackMs: 10, releaseMs: 150, makeupDb: 3 },
  space: { enabled: true, depthDb: 4, frequencyHz: 2500, sensitivityDb: -40, releaseMs: 300 },
};
// The least each file holds for the whole song: the MP3 adds its encoder's delay and last frame.
const ENCODED_BYTES = { 'mp3-320': (320000 / 8) * SECONDS, wav24: 44 + SECONDS * RATE * 2 * 3 };

/** A tone with noise, interleaved over the channels, each channel its own pitch. */
function song(channels) {
  const frames = SECONDS * RATE;
  const out = new Float32Array(frames * channels);
  let seed = 1;
  for (let i = 0; i < frames; i += 1) {
    for (let c = 0; c < channels; c += 1) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      out[i * channels + c] = 0.3 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / RATE) + 0.2 * (seed / 2 ** 32 - 0.5);
    }
  }
  return pcmWav(out, RATE, channels);
}

// The page stamps, on its own clock as epoch milliseconds, each press of "Preview this file",
// each waveform drawn, and each change of the export dialog's list of steps.
function recordMarks() {
  const marks = [];
  window.__marks = marks;
  const mark = (what) => marks.push({ what, at: performance.timeOrigin + performance.now() });
  let drawn = false;
  let steps = '';
  document.addEventListener(
    'click',
    (event) => {
      if (event.target.closest?.('button')?.textContent.trim() !== 'Preview this file') return;
      drawn = false;
      mark('asked');
    },
    true,
  );
  new MutationObserver(() => {
    if (!drawn && document.querySelector('.audio-preview .waveform-peaks')) {
      drawn = true;
      mark('drawn');
    }
    const now = [...document.querySelectorAll('.export-dialog .export-steps li')].map((li) => li.firstChild.textContent).join('|');
    if (now !== steps) {
      steps = now;
      mark(`steps ${now}`);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

/** User and system time of a whole process, its ended threads included, in milliseconds. */
function cpuMs(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
  } catch {
    return 0;
  }
}

// The app's core and web processes' CPU time, sampled every 50 ms while a step runs, so the
// page's stamps can be laid against it.
function cpuSampler(app) {
  const pids = { core: Number(readFileSync(app.pid, 'utf8').trim()), web: webProcessOf(app) };
  const samples = [];
  const sample = () => samples.push({ at: Date.now(), core: cpuMs(pids.core), web: cpuMs(pids.web) });
  sample();
  const timer = setInterval(sample, 50);
  return {
    stop() {
      clearInterval(timer);
      sample();
    },
    /** CPU milliseconds of each process between two epoch times, read off the samples. */
    between(from, to) {
      const at = (t, key) => {
        const after = samples.findIndex((s) => s.at >= t);
        if (after <= 0) return samples[Math.max(0, after === -1 ? samples.length - 1 : 0)][key];
        const [a, b] = [samples[after - 1], samples[after]];
        return a[key] + ((b[key] - a[key]) * (t - a.at)) / Math.max(1, b.at - a.at);
      };
      return { web: at(to, 'web') - at(from, 'web'), core: at(to, 'core') - at(from, 'core') };
    },
  };
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
const marks = (session) => session.execute('return window.__marks.splice(0)');
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figures = { preview: [], mix: [], 'mp3-320': [], wav24: [] };

/** A refused run counts as never done. */
function keep(name, seconds, cpu, refusal = null) {
  const figure = { seconds: refusal ? Infinity : seconds, load: load(), cpu };
  figures[name].push(figure);
  console.log(
    `  ${name}: ${refusal ? `refused after ${seconds.toFixed(2)} s: ${refusal}` : `${seconds.toFixed(2)} s`} ` +
      `(load ${figure.load}; CPU web ${(cpu.web / 1000).toFixed(2)} s, core ${(cpu.core / 1000).toFixed(2)} s)`,
  );
}

const PREVIEW_ENDED = `return !!document.querySelector(".audio-preview .waveform-peaks") || !!document.querySelector(".audio-preview .alert")`;

/** The instrumental previewed by path: the seconds to its drawn waveform, or why it was refused. */
async function preview(session, app) {
  await click(session, 'xpath', '//section[@aria-label="Instrumental"]//button[normalize-space(.)="By path…"]');
  await typeInto(session, '#audio-file-path', band);
  await marks(session);
  const cpu = cpuSampler(app);
  await clickButton(session, 'Preview this file');
  await waitFor(session, PREVIEW_ENDED, 300000);
  cpu.stop();
  const refusal = await session.execute('return document.querySelector(".audio-preview .alert")?.textContent ?? null');
  const stamps = await marks(session);
  const asked = stamps.find((m) => m.what === 'asked').at;
  const drawn = stamps.find((m) => m.what === 'drawn')?.at ?? Date.now();
  if (!refusal) assert.equal(await session.execute('return document.querySelector(".audio-preview .preview-facts").textContent'), '10m 0.0s · Stereo');
  return { seconds: (drawn - asked) / 1000, cpu: cpu.between(asked, drawn), refusal };
}

/** Whether the preview's file was taken: a preview can still fail after its waveform is drawn. */
async function accepted(session, button) {
  try {
    // A loaded machine can hold the page's thread for many seconds after a long preview.
    await clickButton(session, button, 120000);
  } catch (error) {
    saveArtefact('export-bench-preview.png', Buffer.from(await session.screenshot(), 'base64'));
    if (!(await session.execute('return !!document.querySelector(".audio-preview .alert")'))) throw error;
    return false;
  }
  await waitFor(session, 'return !document.querySelector(".audio-preview")');
  return true;
}

/**
 * Waits until the player has decoded the instrumental: a loaded machine takes minutes over it.
 * A reopened session shows the page it was saved on, so the tracks page is asked for first.
 */
async function instrumentalDecoded(session) {
  await clickButton(session, 'Tracks');
  await waitFor(session, `return !!document.querySelector('.tracks-head-mix [aria-label="Instrumental settings"]')`, 300000);
  await openTrackSettings(session, 'Instrumental');
  await waitFor(session, 'return document.querySelector(".instrumental-panel")?.dataset.ready === "true"', 300000);
  await closeTrackSettings(session);
}

async function closePreview(session, button) {
  await clickButton(session, button);
  await waitFor(session, 'return !document.querySelector(".audio-preview")');
}

const folder = join(process.env.TMPDIR ?? '/tmp', `export-bench-${process.pid}`);
const saves = join(folder, 'saves');
const exports = join(folder, 'exports');
rmSync(folder, { recursive: true, force: true });
mkdirSync(saves, { recursive: true });
mkdirSync(exports);
const lead = join(folder, 'song.wav');
const band = join(folder, 'band.wav');
writeFileSync(lead, song(1));
writeFileSync(band, song(2));

console.log(`== app: a ten-minute song at ${RATE / 1000} kHz, previewed and exported (median of ${ROUNDS})`);
await withFreshApp([`--automation-open-answer=${lead}`, `--automation-save-folder=${saves}`], async ({ app, session }) => {
  await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
  await session.execute(`(${recordMarks.toString()})()`);
  await clickButton(session, 'Import a vocal…');
  await clickButton(session, 'Open audio…');
  await until(async () => {
    await waitFor(session, PREVIEW_ENDED, 300000);
    if (await accepted(session, 'Import this WAV')) return true;
    await clickButton(session, 'Choose another song…');
    return false;
  }, 'a drawn preview of the lead', 1200000);
  await waitFor(session, LEAD_LOADED, 120000);

  for (let round = 0; round < ROUNDS; round += 1) {
    const shown = await preview(session, app);
    keep('preview', shown.seconds, shown.cpu, shown.refusal);
    await closePreview(session, 'Cancel preview');
  }
  // A loaded machine can keep the media element past the preview's time limit: the backing
  // track is taken from the first preview that is drawn.
  await until(async () => {
    const shown = await preview(session, app);
    if (!shown.refusal && (await accepted(session, 'Use as backing track'))) return true;
    await closePreview(session, 'Cancel preview');
    return false;
  }, 'a drawn preview of the instrumental', 1200000);
  await instrumentalDecoded(session);
  await clickLabelled(session, 'Save');
  await waitFor(session, `return document.querySelector('.session-identity')?.dataset.dirty === 'false'`, 120000);
});

const saved = join(saves, 'song.pmsession');
writeFileSync(saved, withManifest(readFileSync(saved), (m) => ({ ...m, ui: { ...m.ui, mix: { ...m.ui.mix, effects: EFFECTS } } })));

await withFreshApp([`--automation-save-folder=${exports}`], async ({ app, session }) => {
  await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
  await session.execute(`(${recordMarks.toString()})()`);
  await clickButton(session, 'File');
  await clickButton(session, 'Open by path…');
  await typeInto(session, '#audio-file-path', saved);
  await clickButton(session, 'Open session');
  await waitFor(session, `return document.querySelector('.session-title')?.textContent === 'song'`, 120000);
  await instrumentalDecoded(session);

  for (let round = 0; round < ROUNDS; round += 1) {
    for (const format of ['mp3-320', 'wav24']) {
      const encoding = format === 'wav24' ? 'Encoding WAV' : 'Encoding MP3';
      await marks(session);
      const cpu = cpuSampler(app);
      const outcome = await exportAs(session, format, null, 'original-mix', true, 600000);
      cpu.stop();
      assert.equal(outcome.alert[0], 'Saved as a separate file');
      assert.deepEqual(outcome.steps, ['Capturing plugin settings', 'Loading and aligning audio', 'Rendering mix', encoding, 'Saving file']);
      // Each step's start: the first list that holds it, after the list this export began.
      // The dialog's first two steps can reach the page in one change, and its closing empties
      // the list: this export began with the last list that lacks the mix.
      const lists = (await marks(session)).filter((m) => m.what.startsWith('steps ') && m.what.length > 6).map((m) => ({ at: m.at, labels: m.what.slice(6).split('|') }));
      const begun = lists.findLastIndex((l) => !l.labels.includes('Rendering mix'));
      const start = (label) => lists.slice(begun).find((l) => l.labels.includes(label)).at;
      const [rendering, encoded, saving] = [start('Rendering mix'), start(encoding), start('Saving file')];
      keep('mix', (encoded - rendering) / 1000, cpu.between(rendering, encoded));
      keep(format, (saving - encoded) / 1000, cpu.between(encoded, saving));
      const [written] = readdirSync(exports);
      const size = statSync(join(exports, written)).size;
      assert.ok(size >= ENCODED_BYTES[format] && size <= ENCODED_BYTES[format] * 1.001, `${written} holds the ten-minute song: ${size} bytes`);
      rmSync(join(exports, written));
    }
  }
});
rmSync(folder, { recursive: true, force: true });

const NAMES = { preview: 'stereo preview waveform', mix: 'offline mix with the instrumental and effects', 'mp3-320': 'MP3 320 encode', wav24: 'WAV 24 encode' };
let failed = false;
for (const [key, runs] of Object.entries(figures)) {
  const seconds = median(runs.map((r) => r.seconds));
  const ok = runs.length > 0 && seconds <= LIMITS[key];
  failed ||= !ok;
  const cpu = median(runs.map((r) => r.cpu.web + r.cpu.core)) / 1000;
  console.log(
    `${ok ? 'ok  ' : 'SLOW'} ${NAMES[key]} ${seconds.toFixed(2)} s (limit ${LIMITS[key]} s; runs ${runs.map((r) => r.seconds.toFixed(2)).join(', ')}; ` +
      `load ${runs.map((r) => r.load).join(', ')}; CPU ${cpu.toFixed(2)} s)`,
  );
}
process.exit(failed ? 1 : 0);

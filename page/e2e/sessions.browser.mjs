// Session files in headless Chromium against the frame's fake desktop shell, extended here
// with the core's session commands: a "file" the fake keeps in the page, save and open
// dialogs that answer at once, and failures chosen per step.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { fakeShell } from './frame.browser.mjs';
import { alertText } from './alertText.mjs';

const FILE = '/music/take.pmsession';

/** Runs in the page after the frame's fake shell: answers the session commands. */
function sessionShell({ file, fail }) {
  const shell = window.__PELMORA__;
  const base = shell.invoke.bind(shell);
  // Answers come in a task of their own, as the bridge's do, without the page's timers.
  const task = (value) =>
    new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(value);
      channel.port2.postMessage(null);
    });
  const state = (window.__session = { file, fail, backing: null, progress: [] });
  const refuse = (operation, message) => {
    throw { code: 'io', operation, message };
  };
  const answers = {
    // The recording and its render: the fake's preview tone.
    original_audio: () => base('preview_audio'),
    corrected_audio: () => base('preview_audio'),
    save_session: ({ request }) => {
      if (state.fail === 'save') refuse('save_session', 'The disk is full.');
      const render = request.renderId === null ? null : { ...state.file.render, renderId: request.renderId };
      state.file = { ...state.file, ui: request.ui, render };
      return null;
    },
    prepare_session: () => {
      if (state.fail === 'prepare') refuse('prepare_session', 'The session file could not be read.');
      const manifest = state.fail === 'check' ? { ...state.file, version: 2 } : state.file;
      return new TextEncoder().encode(JSON.stringify({ ticket: 'ticket-1', manifest })).buffer;
    },
    prepared_backing: () => {
      if (state.fail === 'backing') refuse('prepared_backing', 'The backing audio could not be read.');
      return state.backing ? state.backing.slice(0) : new ArrayBuffer(0);
    },
    activate_session: () => {
      if (state.fail === 'activate') refuse('activate_session', 'No session is waiting to be opened.');
      return null;
    },
  };
  shell.invoke = (name, args) => {
    const answer = answers[name];
    if (!answer) return base(name, args);
    window.__calls.push({ name, args: JSON.parse(JSON.stringify(args ?? null)), at: performance.now() });
    return task().then(() => answer(args));
  };
  shell.dialogs.save = () => Promise.resolve(state.fail === 'dialog' ? null : '/music/take.pmsession');
  const open = shell.dialogs.open;
  shell.dialogs.open = (dialog) => {
    if (dialog.filters?.[0]?.extensions?.includes('pmsession')) {
      if (state.fail === 'dialog') return Promise.reject(new Error('The dialog could not be shown.'));
      return Promise.resolve('/music/take.pmsession');
    }
    return open(dialog);
  };
  new MutationObserver(() => {
    const text = document.querySelector('.session-status')?.textContent ?? '';
    if (state.progress[state.progress.length - 1] !== text) state.progress.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

/**
 * Runs in the page after the session fake: the file becomes a 20 s song whose instrumental is
 * the lead's melody 1.5 s later over drum bars (so the alignment suggests a placement), kept
 * 0.25 s late, with one singer, alto.
 */
function alignedSong() {
  const RATE = 22050;
  const SECONDS = 20;
  let seed = 9;
  const random = () => {
    seed ^= seed << 13;
    seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    seed >>>= 0;
    return seed / 4294967296;
  };
  const hz = (midi) => 440 * 2 ** ((midi - 69) / 12);
  const tones = (out, from, seconds, frequencies, level) => {
    const start = Math.round(from * RATE);
    const count = Math.min(out.length - start, Math.round(seconds * RATE));
    const fade = Math.min(count / 2, Math.round(0.01 * RATE));
    for (let i = 0; i < count; i += 1) {
      const envelope = Math.min(1, i / fade, (count - 1 - i) / fade);
      out[start + i] += level * envelope * frequencies.reduce((sum, f) => sum + Math.sin((2 * Math.PI * f * i) / RATE), 0);
    }
  };
  // Sung-like phrases of random notes with two overtones.
  const vocal = new Float32Array(SECONDS * RATE);
  for (let t = 0.3; t < SECONDS - 1; t += 0.4 + 0.4 * random()) {
    const phraseEnd = Math.min(SECONDS - 0.5, t + 2 + 2 * random());
    while (t < phraseEnd) {
      const length = 0.2 + 0.4 * random();
      const note = hz(55 + Math.floor(random() * 17));
      tones(vocal, t, length, [note, 2 * note, 3 * note], 0.1);
      t += length;
    }
  }
  const band = new Float32Array(vocal.length);
  band.set(vocal.subarray(0, vocal.length - 1.5 * RATE), 1.5 * RATE);
  // 100 BPM from 0.3 s: a low kick on each bar's one, a lighter one on three, under triads.
  for (let beat = 0; 0.3 + beat * 0.6 < SECONDS; beat += 1) {
    const start = Math.round((0.3 + beat * 0.6) * RATE);
    const kick = beat % 2 === 0 ? (beat % 4 === 0 ? 0.9 : 0.3) : 0;
    for (let i = 0; kick > 0 && i < 0.4 * RATE && start + i < band.length; i += 1) band[start + i] += kick * Math.exp(-i / (0.08 * RATE)) * Math.sin((2 * Math.PI * 55 * i) / RATE);
    if (beat % 4 === 0) {
      const root = [48, 53, 55, 45][(beat / 4) % 4];
      tones(band, 0.3 + beat * 0.6, 2.4, [hz(root), hz(root + 4), hz(root + 7), hz(root - 12)], 0.05);
    }
  }
  const wav = (samples) => {
    const bytes = new DataView(new ArrayBuffer(44 + samples.length * 2));
    const header = [[0, 'RIFF'], [4, 36 + samples.length * 2, 4], [8, 'WAVEfmt '], [16, 16, 4], [20, 1, 2], [22, 1, 2],
      [24, RATE, 4], [28, RATE * 2, 4], [32, 2, 2], [34, 16, 2], [36, 'data'], [40, samples.length * 2, 4]];
    for (const [at, value, size] of header) {
      if (typeof value === 'string') [...value].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
      else if (size === 4) bytes.setUint32(at, value, true);
      else bytes.setUint16(at, value, true);
    }
    samples.forEach((v, i) => bytes.setInt16(44 + i * 2, Math.round(32767 * Math.max(-1, Math.min(1, v))), true));
    return bytes.buffer;
  };
  const song = wav(vocal);
  const session = window.__session;
  session.backing = wav(band);
  const audio = (assetId, fileName) => ({ assetId, fileName, format: 'wav', durationSeconds: SECONDS, sampleRateHz: RATE, channels: 1, bitDepth: 16 });
  const { file } = session;
  const piano = { time: null, pitch: null, original: true, corrected: true };
  const alto = {
    id: 'singer-alto', name: 'alto', levelDb: 0, pan: 0, mute: false, solo: false, offsetSeconds: 0, piano,
    settings: file.ui.settings, history: { past: [], future: [], lastGroup: null }, renderSettings: null,
  };
  session.file = {
    ...file,
    audio: audio('asset-1', 'take.wav'),
    render: { ...file.render, durationSeconds: SECONDS },
    vocals: [{ id: alto.id, audio: audio('asset-alto', 'alto.wav') }],
    ui: { ...file.ui, vocals: [alto], mix: { ...file.ui.mix, offset: 0.25, backingName: 'band.wav' } },
  };
  const shell = window.__PELMORA__;
  const invoke = shell.invoke.bind(shell);
  shell.invoke = (name, args) => (name === 'original_audio' || name === 'corrected_audio' ? Promise.resolve(song.slice(0)) : invoke(name, args));
}

// The file the fake holds: the recording and analysis the frame's fake imports, as a save
// of an untouched analysis writes it.
const audio = { assetId: 'asset-1', fileName: 'take.wav', format: 'wav', durationSeconds: 0.5, sampleRateHz: 8000, channels: 1, bitDepth: 16 };
const note = (i) => ({ id: `analysis-2-note-${i}`, startSeconds: i * 0.2, endSeconds: i * 0.2 + 0.15, measuredMidi: 57, suggestedMidi: 57, confidence: 0.9 });
const analysis = { analysisId: 'analysis-2', assetId: 'asset-1', frames: [], notes: [note(0), note(1)], keyCandidates: [], warnings: [] };
const settings = {
  profile: 'natural', preserveFormants: true, preserveVibrato: true, vibratoAmount: 1, vibrato: { reduction: 0, limitCents: null },
  keyOverride: null, correctionAmount: 0.5, correctionSpeedMs: 100, noteOverrides: [],
};
const effects = {
  bypass: false,
  eq: { enabled: false, highpassHz: 80, warmthDb: 0, presenceDb: 0, airDb: 0 },
  compressor: { enabled: false, thresholdDb: -30, ratio: 3, attackMs: 20, releaseMs: 150, makeupDb: 0 },
  space: { enabled: false, depthDb: 3, frequencyHz: 2500, sensitivityDb: -42, releaseMs: 300 },
};
const render = { renderId: 'render-1', assetId: 'asset-1', durationSeconds: 0.5, pitchFrames: [], timingMoves: [], correctedNotes: 2, peakGainDb: -3, warnings: [], noteGainEnvelopeVersion: 2 };
const storedFile = {
  version: 1, audio, analysis, render, harmonyFiles: [], vocals: [],
  ui: {
    settings, history: { past: [], future: [], lastGroup: null }, renderSettings: settings,
    review: { source: 'corrected', playing: false, positionSeconds: 0.25, loop: null },
    piano: { time: null, pitch: null, original: true, corrected: true },
    mix: { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null, vocalMuted: false, vocalSolo: false, backingMuted: false, backingSolo: false, metronome: false, metronomeLevel: 0.4, effects },
  },
};

/** Waits until the auto-alignment's status, after its label, reads exactly `text`. */
const autoAlignReads = (page, text) =>
  page.waitForFunction((wanted) => {
    const status = document.querySelector('dialog[open] .timing-auto [role="status"]');
    const label = status?.querySelector('.timing-auto-label')?.textContent ?? '';
    return status?.textContent.slice(label.length).trim() === wanted;
  }, text);
const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n), name);
const dirty = (page) => page.getAttribute('.session-identity', 'data-dirty');
/** The lead's correction amount, read in its settings dialog on the tracks page. */
async function amount(page) {
  await openLeadSettings(page);
  const value = await page.getByRole('slider', { name: 'Correction amount' }).inputValue();
  await closeSettings(page);
  return value;
}

async function openLeadSettings(page) {
  await page.click('.workspace-switch >> text=Tracks');
  await page.click('.tracks-head-mix [aria-label="Lead vocal settings"]');
}

async function closeSettings(page) {
  await page.click('dialog[open] >> text=Close track controls');
  await page.waitForSelector('dialog.tracks-dialog h2[id]', { state: 'detached' });
}

/** Starts the frame remembering `remembered` as the last session (nothing by default), the
 * stored file changed by `file` when given. */
async function startFrame(page, origin, { clock = false, fail = null, remembered = null, file = null } = {}) {
  if (clock) await page.clock.install({ time: 1_000_000 });
  await page.addInitScript((path) => {
    if (path === null) localStorage.removeItem('pelmora:last-session:v1');
    else localStorage.setItem('pelmora:last-session:v1', path);
  }, remembered);
  await page.addInitScript(fakeShell, {});
  await page.addInitScript(sessionShell, { file: storedFile, fail });
  // Changes the stored file, once the fake holds it.
  if (file) await page.addInitScript(file);
  await page.goto(`${origin}/`);
  await page.waitForSelector('.connection[data-state="connected"]');
}

/** The instrumental's settings, where its timing and the alignment's suggestion stand. */
async function openInstrumentalSettings(page) {
  await page.click('.workspace-switch >> text=Tracks');
  await page.click('.tracks-head-mix [aria-label="Instrumental settings"]');
}

async function openFile(page) {
  await page.click('text=File');
  await page.click('text=Open session…');
}

async function opened(page) {
  await openFile(page);
  await page.waitForSelector('.session-title:text-is("take")');
  await page.waitForSelector('.session-identity[data-dirty="false"]');
}

async function editAmount(page) {
  await openLeadSettings(page);
  await page.getByRole('slider', { name: 'Correction amount' }).focus();
  await page.keyboard.press('ArrowRight');
  await closeSettings(page);
}

/** Moves the page's clock on 50 ms at a time, giving the page real time between steps, until
 * `done` holds in the page; the automatic apply, the render and the autosave check all wait
 * on that clock, and effects set their timers only after the page has painted. */
async function stepUntil(page, done, what, limitMs = 5_000) {
  for (let ms = 0; !(await page.evaluate(done)); ms += 50) {
    if (ms >= limitMs) throw new Error(`${what} did not come within ${limitMs} ms of the page's clock`);
    await page.clock.runFor(50);
    await page.waitForFunction(done, null, { timeout: 100, polling: 20 }).catch(() => null);
  }
}

const saveTimes = (page) => page.evaluate(() => window.__calls.filter((c) => c.name === 'save_session').map((c) => c.at));
const renderCurrent = () => [...document.querySelectorAll('.chip')].some((chip) => chip.textContent === 'Current');

export const sessionTests = [
  {
    name: 'sessions: a typed path opens that file without the dialog, and the item leaves the File menu once a recording is loaded',
    async run(page, { origin }) {
      await startFrame(page, origin);
      await page.click('text=File');
      await page.click('text=Open by path…');
      await page.fill('#audio-file-path', ' /music/typed.pmsession ');
      await page.click('dialog >> text=Open session');
      await page.waitForSelector('.session-title:text-is("typed")');
      await page.waitForSelector('.session-identity[data-dirty="false"]');
      assert.deepEqual((await calls(page, 'prepare_session')).map((c) => c.args.request), [{ path: '/music/typed.pmsession' }]);
      await page.click('text=File');
      assert.equal(await page.locator('.menu-item-label:text-is("Open by path…")').count(), 0);
      assert.equal(await page.locator('.menu-item-label:text-is("Open session…")').count(), 1);
    },
  },
  {
    name: 'sessions: a remembered file that cannot be read is reported at start and stays remembered',
    async run(page, { origin }) {
      await startFrame(page, origin, { fail: 'prepare', remembered: FILE });
      await page.waitForSelector('.toolbar-errors');
      assert.equal(
        (await page.textContent('.toolbar-errors')).replace(/^Session/, ''),
        'Could not reopen your last session. The session file could not be read. Use Open Session to locate it or choose another file.',
      );
      assert.equal(await page.textContent('.session-status'), 'Last session could not be reopened');
      assert.deepEqual((await calls(page, 'prepare_session')).map((c) => c.args.request), [{ path: FILE }]);
      assert.equal(await page.evaluate(() => localStorage.getItem('pelmora:last-session:v1')), FILE);
    },
  },
  {
    name: 'sessions: an opened file has no unsaved change; an edit has; a save of it leaves none, and opening it again none',
    async run(page, { origin }) {
      await startFrame(page, origin);
      await opened(page);
      assert.equal(await page.evaluate(() => localStorage.getItem('pelmora:last-session:v1')), FILE);
      await editAmount(page);
      await page.waitForSelector('.session-identity[data-dirty="true"]');
      // Saved once the edit is applied, so the file's render is current when it opens again.
      await page.waitForFunction(() => window.__calls.some((c) => c.name === 'tune_audio'));
      await page.waitForSelector('.tracks-row[data-track-id="vocal"] .tracks-head .chip:text-is("Current")');
      await page.click('.toolbar >> [aria-label="Save"]');
      await page.waitForSelector('.session-identity[data-dirty="false"]');
      const [save] = await calls(page, 'save_session');
      assert.equal(save.args.request.path, FILE);
      assert.equal(save.args.request.ui.settings.correctionAmount, 0.51);
      assert.equal(await page.getAttribute('.session-identity', 'title'), `${FILE} · Saved`);
      await opened(page);
      assert.equal(await amount(page), '51');
      assert.deepEqual((await calls(page, 'activate_session')).map((c) => c.args.request), [{ ticket: 'ticket-1' }, { ticket: 'ticket-1' }]);
    },
  },
  {
    name: 'sessions: an open that fails at any step before activation changes nothing on screen',
    async run(page, { origin }) {
      await startFrame(page, origin);
      await opened(page);
      await editAmount(page);
      await page.waitForSelector('.session-identity[data-dirty="true"]');
      const before = await amount(page);
      const activations = (await calls(page, 'activate_session')).length;
      const steps = [
        ['prepare', 'The session file could not be read.'],
        ['check', 'This session contains invalid settings and was not opened. Your current session is unchanged.'],
        ['backing', 'The backing audio could not be read.'],
        ['named', 'The backing track in this session is incomplete. Your current session is unchanged.'],
        ['decode', null],
        ['activate', 'No session is waiting to be opened.'],
      ];
      for (const [step, text] of steps) {
        await page.evaluate((s) => {
          const session = window.__session;
          session.fail = s;
          session.backing = s === 'decode' ? new Uint8Array([1, 2, 3, 4]).buffer : null;
          session.file = { ...session.file, ui: { ...session.file.ui, mix: { ...session.file.ui.mix, backingName: s === 'named' || s === 'decode' ? 'band.wav' : null } } };
        }, step);
        await openFile(page);
        // The edit is unsaved, so the frame asks first.
        await page.click('dialog[open] >> text=Continue without saving');
        await page.waitForSelector('.toolbar-errors [role="alert"], .toolbar-errors .alert');
        if (text) assert.equal(await alertText(page, '.toolbar-errors'), text, step);
        assert.equal(await page.getAttribute('.session-identity', 'title'), `${FILE} · Session was not opened · Edited · Unsaved changes`, step);
        assert.equal(await dirty(page), 'true', step);
        assert.equal(await amount(page), before, step);
        await page.evaluate(() => (window.__session.fail = null));
      }
      assert.equal((await calls(page, 'activate_session')).length, activations + 1, 'only the failing activation');
    },
  },
  {
    name: 'sessions: an open drops a suggested alignment being heard and edits the lead, keeping the opened instrumental timing',
    async run(page, { origin, artefacts }) {
      await startFrame(page, origin, { file: alignedSong });
      await opened(page);
      await openInstrumentalSettings(page);
      const timing = page.locator('#backing-offset');
      assert.equal(await timing.inputValue(), '0.25');
      await page.click('dialog[open] button:text-is("Listen")', { timeout: 120_000 });
      await autoAlignReads(page, 'Previewing instrumental 1500 ms earlier · was instrumental 250 ms later');
      assert.equal(await timing.inputValue(), '-1.5');
      await page.waitForSelector('dialog[open] button:text-is("Revert")');
      await closeSettings(page);
      // The singer, not the lead, is being edited when the other session opens.
      await page.click('.workspace-switch >> text=Piano roll');
      await page.selectOption('#vocal-editor-track', 'singer-alto');
      await page.waitForSelector('.singer-editor h2:text-is("Editing alto")');

      await openFile(page);
      // The heard offset is an unsaved change.
      await page.click('dialog[open] >> text=Continue without saving');
      await page.waitForSelector('.session-identity[data-dirty="false"]');
      assert.equal(await page.inputValue('#vocal-editor-track'), 'lead');
      assert.equal(await page.locator('.singer-editor').count(), 0);
      await openInstrumentalSettings(page);
      assert.equal(await timing.inputValue(), '0.25');
      assert.equal(await page.locator('dialog[open] >> text=Previewing').count(), 0);
      assert.equal(await page.locator('dialog[open] button:text-is("Revert")').count(), 0);
      await page.screenshot({ path: join(artefacts, 'sessions-open-drops-alignment-preview.png') });
    },
  },
  {
    name: 'sessions: an old single-plugin setting opens as the vocal chain; one that names no plugin is left out, and the status line says so',
    async run(page, { origin }) {
      await startFrame(page, origin);
      const cases = [
        ['0123456789ABCDEF0123456789ABCDEF', 'Edited', ['0123456789ABCDEF0123456789ABCDEF']],
        ['', 'Old Nectar settings that name no plugin were left out.', []],
      ];
      for (const [i, [classId, status, saved]] of cases.entries()) {
        await page.evaluate((id) => {
          const session = window.__session;
          const { chain, ...mix } = session.file.ui.mix;
          mix.vst3 = { bypass: false, state: JSON.stringify({ classId: id, component: 'c', controller: 'd' }) };
          session.file = { ...session.file, ui: { ...session.file.ui, mix } };
        }, classId);
        // The file changes form at the next save, so it opens with a change to save.
        await openFile(page);
        await page.waitForFunction((text) => document.querySelector('.session-status')?.textContent === text, status);
        await page.click('.toolbar >> [aria-label="Save"]');
        await page.waitForFunction((n) => window.__calls.filter((c) => c.name === 'save_session').length === n, i + 1);
        const { mix } = (await calls(page, 'save_session')).at(-1).args.request.ui;
        assert.deepEqual(mix.chain?.pre.map((slot) => slot.plugin.classId) ?? [], saved, classId);
        assert.equal(mix.vst3, undefined, classId);
      }
    },
  },
  {
    name: 'sessions: typing another instrumental timing while a suggested alignment is heard drops the suggestion',
    async run(page, { origin }) {
      await startFrame(page, origin, { file: alignedSong });
      await opened(page);
      await openInstrumentalSettings(page);
      await page.click('dialog[open] button:text-is("Listen")', { timeout: 120_000 });
      await autoAlignReads(page, 'Previewing instrumental 1500 ms earlier · was instrumental 250 ms later');
      const timing = page.locator('#backing-offset');
      await timing.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.type('0.5');
      // The typed timing stands: nothing is left to keep, and Revert would undo the typing.
      await page.waitForSelector('dialog[open] button:text-is("Listen")');
      assert.equal(await page.locator('dialog[open] >> text=Previewing').count(), 0);
      assert.equal(await page.locator('dialog[open] button:text-is("Revert")').count(), 0);
      await page.keyboard.press('Tab');
      assert.equal(await timing.inputValue(), '0.5');
    },
  },
  {
    name: 'sessions: an open shows its steps in order, decoding only with a backing track',
    async run(page, { origin }) {
      await startFrame(page, origin);
      await page.evaluate(async () => {
        const session = window.__session;
        session.backing = await window.__PELMORA__.invoke('preview_audio');
        session.file = { ...session.file, ui: { ...session.file.ui, mix: { ...session.file.ui.mix, backingName: 'band.wav' } } };
        session.progress = [];
      });
      await opened(page);
      const progress = await page.evaluate(() => window.__session.progress.filter((t) => t.endsWith('…') && t !== 'Working…'));
      assert.deepEqual(progress, ['Reading session…', 'Checking saved edits…', 'Loading backing audio…', 'Decoding backing audio…', 'Restoring session…']);
    },
  },
  {
    name: 'sessions: autosave comes 180 s after an open, never for the playhead alone, and retries 180 s after a failure',
    async run(page, { origin }) {
      await startFrame(page, origin, { clock: true });
      await opened(page);
      const [{ at: openedAt }] = await calls(page, 'activate_session');
      const savedTimes = (count) => page.waitForFunction((n) => window.__calls.filter((c) => c.name === 'save_session').length === n, count);
      await editAmount(page);
      await page.waitForSelector('.session-identity[data-dirty="true"]');
      await page.waitForSelector('.chip:text-is("Out of date")');
      await stepUntil(page, renderCurrent, 'the render of the edit');
      await page.clock.runFor(190_000);
      await savedTimes(1);
      const [first] = await saveTimes(page);
      // The page's clock also flows with real time, and a save reaches the core some time after
      // the check that starts it: the exact times are the autosave clock's own tests, and here
      // the bounds leave room for a busy machine.
      assert.ok(first - openedAt >= 180_000 && first - openedAt < 185_000, `saved ${first - openedAt} ms after the open`);
      await page.waitForSelector('.session-identity[data-dirty="false"]');
      assert.equal(await page.getAttribute('.session-identity', 'title'), `${FILE} · Autosaved`);

      // The opened position was 0.25 s: moving the playhead back is a change, but not one to autosave.
      await page.waitForSelector('[aria-label="Return to start"]:not([disabled])');
      await page.click('[aria-label="Return to start"]');
      await page.waitForSelector('.session-identity[data-dirty="true"]');
      await page.clock.runFor(200_000);
      assert.equal((await saveTimes(page)).length, 1, 'the playhead alone is not autosaved');

      // The clock is due: the first check after the edit's render saves, and this save fails.
      await page.evaluate(() => (window.__session.fail = 'save'));
      await editAmount(page);
      await stepUntil(page, () => window.__calls.filter((c) => c.name === 'save_session').length === 2, 'the save after the edit');
      await page.waitForSelector('text=Autosave failed: The disk is full. Your edits are still open. Use Save As to choose another location.');
      await page.evaluate(() => (window.__session.fail = null));
      await page.clock.runFor(190_000);
      await savedTimes(3);
      const [, failed, retried] = await saveTimes(page);
      assert.ok(retried - failed >= 179_000 && retried - failed < 185_000, `retried ${retried - failed} ms after the failure`);
    },
  },
];

// Previewing and using audio in the product build against a fake desktop shell: the shell
// answers preview_audio with the bytes of the file asked for, records every call, and counts
// the object URLs the page makes and lets go of.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { alertReads, alertText } from './alertText.mjs';

const MP3 = readFileSync(new URL('./tone.mp3', import.meta.url)).toString('base64');

/** Runs in the page before its scripts. The benchmark of the preview uses it too. */
export function fakeShell(options) {
  const calls = [];
  const held = [];
  const urls = { made: 0, revoked: 0 };
  const wav = (seconds, rate, channels) => {
    const frames = Math.round(seconds * rate);
    const bytes = new DataView(new ArrayBuffer(44 + frames * channels * 2));
    const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF');
    bytes.setUint32(4, 36 + frames * channels * 2, true);
    text(8, 'WAVEfmt ');
    bytes.setUint32(16, 16, true);
    bytes.setUint16(20, 1, true);
    bytes.setUint16(22, channels, true);
    bytes.setUint32(24, rate, true);
    bytes.setUint32(28, rate * channels * 2, true);
    bytes.setUint16(32, channels * 2, true);
    bytes.setUint16(34, 16, true);
    text(36, 'data');
    bytes.setUint32(40, frames * channels * 2, true);
    for (let i = 0; i < frames * channels; i += 1) {
      bytes.setInt16(44 + i * 2, Math.round(8000 * Math.sin((2 * Math.PI * 220 * Math.floor(i / channels)) / rate)), true);
    }
    return bytes.buffer;
  };
  const decode = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)).buffer;
  const files = {
    '/music/take.wav': wav(0.5, 8000, 1),
    'C:\\mixes\\band.mp3': decode(options.mp3),
    '/music/broken.wav': new TextEncoder().encode('RIFF\u0000\u0000\u0000\u0000WAVEnot really audio at all').buffer,
    '/music/three.wav': wav(0.5, 8000, 3),
    '/music/stereo.wav': wav(0.5, 8000, 2),
  };
  if (options.longSeconds) files['/music/long.wav'] = wav(options.longSeconds, 44_100, 2);
  const audio = { assetId: 'asset-1', fileName: 'take.wav', format: 'wav', durationSeconds: 0.5, sampleRateHz: 8000, channels: 1, bitDepth: 16 };
  const answers = {
    app_status: () => ({ version: '0.5.19', implemented: { import: true, analysis: true, tuning: true, playback: true, export: true } }),
    preview_audio: (args) => {
      if (options.holdPreview) return new Promise((resolve, reject) => held.push(reject));
      const bytes = files[args.request.sourcePath];
      if (!bytes) throw { code: 'invalid_input', operation: 'preview_audio', message: 'This file could not be read.' };
      return bytes.slice(0);
    },
    import_audio: () => audio,
    original_audio: () => files['/music/take.wav'].slice(0),
    stage_backing: () => ({ backingId: 'backing-1' }),
    cancel_job: () => {
      for (const reject of held.splice(0)) {
        reject({ code: 'cancelled', operation: 'processing', message: 'Operation cancelled. The previous recording is preserved.' });
      }
      return null;
    },
  };
  window.__PELMORA_SHELL__ = true;
  window.__PELMORA__ = {
    invoke(name, args) {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      calls.push({ name, args: raw ? { bytes: args.byteLength } : JSON.parse(JSON.stringify(args ?? null)) });
      const answer = answers[name];
      if (!answer) return Promise.reject({ code: 'not_implemented', operation: name, message: `${name} is not part of this fake.` });
      return Promise.resolve(args).then(answer);
    },
    listen: () => Promise.resolve(() => undefined),
    Channel: class {
      onmessage = null;
    },
    dialogs: {
      open: () => Promise.resolve(options.open.shift() ?? null),
      save: () => Promise.resolve(null),
    },
    updater: { check: () => Promise.resolve(null) },
    window: { label: 'main' },
  };
  const make = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    urls.made += 1;
    return make(blob);
  };
  URL.revokeObjectURL = (url) => {
    urls.revoked += 1;
    revoke(url);
  };
  if (options.metadataNeverLoads) {
    // The element keeps its source and never starts reading it.
    const source = new WeakMap();
    Object.defineProperty(HTMLMediaElement.prototype, 'src', {
      get() {
        return source.get(this) ?? '';
      },
      set(value) {
        source.set(this, value);
      },
    });
    HTMLMediaElement.prototype.load = () => undefined;
  }
  window.__calls = calls;
  window.__urls = urls;
}

const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n), name);

async function waitForCalls(page, name, count) {
  await page.waitForFunction(([n, k]) => window.__calls.filter((c) => c.name === n).length >= k, [name, count]);
  return calls(page, name);
}

async function openFrame(page, origin, options) {
  await page.addInitScript(fakeShell, { mp3: MP3, ...options });
  await page.goto(`${origin}/`);
  await page.waitForSelector('.connection[data-state="connected"]');
  await page.click('text=Import a vocal…');
}

/** Every object URL made was let go of, and the dialog is gone. */
async function released(page) {
  await page.waitForSelector('dialog.audio-preview', { state: 'detached' });
  const urls = await page.evaluate(() => window.__urls);
  assert.equal(urls.revoked, urls.made, `${urls.made} object URLs made, ${urls.revoked} revoked`);
}

export const MP3_BASE64 = MP3;

export const importTests = [
  {
    name: 'import: a WAV previews with its waveform and imports as the lead; closing after the read cancels nothing',
    async run(page, { origin, artefacts }) {
      await openFrame(page, origin, { open: ['/music/take.wav', '/music/take.wav'] });
      await page.click('text=Open audio…');
      await page.waitForSelector('.audio-preview .waveform-peaks');
      assert.equal(await page.textContent('#preview-title'), 'Preview before import');
      assert.equal(await page.textContent('.audio-preview .preview-facts'), '0.5s · Mono');
      assert.equal(await page.getAttribute('.audio-preview .waveform', 'aria-label'), 'take.wav waveform, mono');
      assert.equal(await page.getAttribute('.audio-preview .waveform', 'viewBox'), '0 0 1200 110');
      const strokes = await page.evaluate(() => document.querySelector('.waveform-peaks').getAttribute('d').split('M').length - 1);
      assert.equal(strokes, 1200);
      assert.equal(await page.textContent('.audio-preview .waveform-label'), 'MONO');
      assert.equal(await page.isEnabled('.audio-preview >> text=Import this WAV'), true);
      await page.screenshot({ path: join(artefacts, 'import-preview-wav.png') });
      await page.click('text=Cancel preview');
      await released(page);
      assert.equal((await calls(page, 'cancel_job')).length, 0);
      await page.click('text=Open audio…');
      await page.click('.audio-preview >> text=Import this WAV');
      await page.waitForSelector('.app[data-workflow-stage="imported"]');
      assert.deepEqual((await calls(page, 'import_audio')).map((c) => c.args.request), [{ sourcePath: '/music/take.wav' }]);
    },
  },
  {
    name: 'import: an MP3 previews and plays but is not importable as the vocal',
    async run(page, { origin, artefacts }) {
      await openFrame(page, origin, { open: ['C:\\mixes\\band.mp3'] });
      await page.click('text=Open audio…');
      await page.waitForSelector('.audio-preview .waveform-peaks');
      assert.match(await page.textContent('.audio-preview .preview-facts'), /^1\.\ds · Mono$/);
      assert.equal(await page.textContent('.audio-preview .preview-file-name'), 'band.mp3');
      assert.equal(await page.isDisabled('.audio-preview >> text=Import this WAV'), true);
      assert.equal(
        await page.textContent('.preview-purpose-hint'),
        'You can preview this song here. Pitch correction currently accepts WAV files; choose a WAV copy to import.',
      );
      await page.click('text=Play preview');
      await page.waitForSelector('.preview-waveform[data-playing="true"]');
      await page.waitForFunction(() => Number(document.querySelector('#preview-position').value) > 0);
      await page.screenshot({ path: join(artefacts, 'import-preview-mp3.png') });
      await page.click('text=Stop preview');
      await page.waitForSelector('.preview-waveform[data-playing="false"]');
      assert.equal(await page.inputValue('#preview-position'), '0');
      await page.click('button[aria-label="Close audio preview"]');
      await released(page);
    },
  },
  {
    name: 'import: a damaged file and a three-channel WAV each say why they cannot be previewed; a stereo one shows both sides',
    async run(page, { origin, artefacts }) {
      await openFrame(page, origin, { open: ['/music/broken.wav', '/music/three.wav', '/music/stereo.wav'] });
      await page.click('text=Open audio…');
      await page.waitForSelector('.audio-preview .alert');
      assert.equal(await page.textContent('.audio-preview .alert-title'), 'Preview unavailable');
      assert.equal(await alertText(page, '.audio-preview'), 'This audio format could not be previewed on this device. Try a WAV, MP3 or M4A copy.');
      assert.equal(await page.isDisabled('.audio-preview >> text=Import this WAV'), true);
      await page.screenshot({ path: join(artefacts, 'import-preview-damaged.png') });
      await page.click('text=Choose another song…');
      await alertReads(page, '.audio-preview', 'Preview supports mono or stereo audio.');
      await page.click('text=Choose another song…');
      await page.waitForSelector('.audio-preview .waveform-peaks');
      assert.equal(await page.textContent('.audio-preview .preview-facts'), '0.5s · Stereo');
      assert.equal(await page.getAttribute('.audio-preview .waveform', 'aria-label'), 'stereo.wav waveform, left and right channels');
      assert.equal(await page.getAttribute('.audio-preview .waveform', 'viewBox'), '0 0 1200 220');
      assert.deepEqual(await page.$$eval('.audio-preview .waveform-label', (labels) => labels.map((label) => label.textContent)), ['L', 'R']);
      await page.click('text=Cancel preview');
      await released(page);
    },
  },
  {
    name: 'import: metadata that never loads fails after 15 s of the page clock',
    async run(page, { origin }) {
      await page.clock.install();
      await openFrame(page, origin, { open: ['/music/take.wav'], metadataNeverLoads: true });
      await page.click('text=Open audio…');
      await waitForCalls(page, 'preview_audio', 1);
      await page.waitForFunction(() => window.__urls.made === 1);
      await page.clock.runFor(14_000);
      assert.equal(await page.locator('.audio-preview .alert').count(), 0, 'still waiting at 14 s');
      assert.equal(await page.locator('.audio-preview [role="progressbar"]').count(), 1);
      await page.clock.runFor(1_000);
      await page.waitForSelector('.audio-preview .alert');
      assert.equal(await alertText(page, '.audio-preview'), 'The audio could not be opened in time. Try another file.');
    },
  },
  {
    name: 'import: closing while the core still reads sends cancel_job once and shows nothing of the cancelled read',
    async run(page, { origin }) {
      await openFrame(page, origin, { open: ['/music/take.wav'], holdPreview: true });
      await page.click('text=Open audio…');
      await waitForCalls(page, 'preview_audio', 1);
      await page.click('button[aria-label="Close audio preview"]');
      await waitForCalls(page, 'cancel_job', 1);
      await released(page);
      // The cancelled answer has come back by the time the page answers this.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.equal((await calls(page, 'cancel_job')).length, 1);
      assert.equal(await page.locator('.alert').count(), 0);
      assert.equal(await page.getAttribute('.app', 'data-workflow-stage'), 'empty');
    },
  },
  {
    name: 'import: an MP3 by path becomes the instrumental, staged, decoded and timed against the lead',
    async run(page, { origin, artefacts }) {
      await openFrame(page, origin, { open: ['/music/take.wav'] });
      await page.click('text=Open audio…');
      await page.click('.audio-preview >> text=Import this WAV');
      await page.waitForSelector('.app[data-workflow-stage="imported"]');
      await page.click('.instrumental-panel >> text=By path…');
      await page.fill('#audio-file-path', '  C:\\mixes\\band.mp3  ');
      await page.click('text=Preview this file');
      await page.waitForSelector('.audio-preview .waveform-peaks');
      assert.equal(await page.textContent('#preview-title'), 'Preview backing track');
      await page.click('text=Use as backing track');
      // Decoded, the instrumental's row gets its mix, and its panel moves to its settings.
      await page.click('.tracks-head-mix [aria-label="Instrumental settings"]');
      await page.waitForSelector('dialog .instrumental-panel[data-ready="true"]');
      assert.equal(await page.textContent('.instrumental-panel .track-head-file'), 'band.mp3');
      assert.deepEqual((await calls(page, 'preview_audio')).map((c) => c.args.request.sourcePath), ['/music/take.wav', 'C:\\mixes\\band.mp3', 'C:\\mixes\\band.mp3']);
      assert.equal((await calls(page, 'stage_backing')).length, 1);
      await page.fill('#backing-offset', '0.25');
      assert.equal(await page.inputValue('#backing-offset'), '0.25');
      assert.equal(await page.isEnabled('button[aria-label="Reset timing to 0 s"]'), true);
      await page.screenshot({ path: join(artefacts, 'import-instrumental.png') });
      await page.click('button[aria-label="Reset timing to 0 s"]');
      assert.equal(await page.inputValue('#backing-offset'), '0');
    },
  },
];

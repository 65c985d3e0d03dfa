// Singers in the frame, in headless Chromium against a fake desktop shell: a second singer's
// recording is added to an imported lead, and moving it on the song's time line places it
// again without fetching or decoding anything.
import assert from 'node:assert/strict';
import { join } from 'node:path';

/** Runs in the page before its scripts: the core's answers, and a count of every decode. */
function fakeShell() {
  const calls = [];
  // A mono 16-bit WAV of a 220 Hz tone at 8 kHz, its header written from a table of fields.
  const wav = (seconds) => {
    const rate = 8000;
    const frames = rate * seconds;
    const bytes = new DataView(new ArrayBuffer(44 + frames * 2));
    const header = [[0, 'RIFF'], [4, 36 + frames * 2, 4], [8, 'WAVEfmt '], [16, 16, 4], [20, 1, 2], [22, 1, 2],
      [24, rate, 4], [28, rate * 2, 4], [32, 2, 2], [34, 16, 2], [36, 'data'], [40, frames * 2, 4]];
    for (const [at, value, size] of header) {
      if (typeof value === 'string') [...value].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
      else if (size === 4) bytes.setUint32(at, value, true);
      else bytes.setUint16(at, value, true);
    }
    for (let i = 0; i < frames; i += 1) bytes.setInt16(44 + i * 2, Math.round(8000 * Math.sin((2 * Math.PI * 220 * i) / rate)), true);
    return bytes.buffer;
  };
  const metadata = (assetId, fileName) => ({ assetId, fileName, format: 'wav', durationSeconds: 1, sampleRateHz: 8000, channels: 1, bitDepth: 16 });
  const answers = {
    app_status: () => ({ version: '0.5.19', implemented: { import: true, analysis: true, tuning: true, playback: true, export: true } }),
    preview_audio: () => wav(1),
    import_audio: () => metadata('asset-lead', 'take.wav'),
    import_vocal_track: () => metadata('asset-alto', 'alto.wav'),
    original_audio: () => wav(1),
    close_app: () => null,
  };
  const chosen = ['/music/take.wav', '/music/alto.wav'];
  window.__PELMORA_SHELL__ = true;
  window.__PELMORA__ = {
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? null)) });
      const answer = answers[name];
      if (!answer) return Promise.reject({ code: 'not_implemented', operation: name, message: `${name} is not part of this fake.` });
      return Promise.resolve().then(answer);
    },
    listen: () => Promise.resolve(() => {}),
    Channel: class {
      onmessage = null;
    },
    dialogs: { open: () => Promise.resolve(chosen.shift() ?? null), save: () => Promise.resolve(null) },
    updater: { check: () => Promise.resolve(null) },
    window: { label: 'main' },
  };
  window.__calls = calls;
  // The singers' audio is decoded and placed in offline contexts of its own.
  window.__offline = { decoded: 0, made: 0 };
  const { decodeAudioData, createBuffer } = OfflineAudioContext.prototype;
  OfflineAudioContext.prototype.decodeAudioData = function (...args) {
    window.__offline.decoded += 1;
    return decodeAudioData.apply(this, args);
  };
  OfflineAudioContext.prototype.createBuffer = function (...args) {
    window.__offline.made += 1;
    return createBuffer.apply(this, args);
  };
}

const fetchedSinger = (page) =>
  page.evaluate(() => window.__calls.filter((c) => c.name === 'original_audio' && c.args.request.assetId === 'asset-alto').length);
const offline = (page) => page.evaluate(() => ({ ...window.__offline }));

/** Starts the frame on the fake shell and imports the lead through the file dialog. */
async function importLead(page, origin) {
  await page.addInitScript(fakeShell);
  await page.goto(`${origin}/`);
  await page.waitForSelector('.connection[data-state="connected"]');
  await page.click('text=Import a vocal…');
  await page.click('text=Open audio…');
  await page.click('dialog >> text=Import this WAV');
  await page.waitForSelector('.app[data-workflow-stage="imported"]');
}

export const singerTests = [
  {
    name: 'singers: a singer is added to the lead, and moving it decodes nothing',
    async run(page, { origin, artefacts }) {
      await importLead(page, origin);

      // The preview dialog decodes in an offline context too: count from here.
      const lead = await offline(page);
      await page.click('text=+ Add track');
      await page.click('text=Add vocal track…');
      // The new singer is the edited vocal, in the piano roll.
      await page.waitForSelector('.singer-editor h2:text-is("Editing alto")');
      assert.equal(await page.inputValue('#vocal-editor-track'), await page.evaluate(() => window.__calls.find((c) => c.name === 'import_vocal_track').args.request.id));
      await page.waitForFunction((count) => window.__offline.made > count, lead.made);
      assert.equal(await fetchedSinger(page), 1);
      const before = await offline(page);
      assert.equal(before.decoded, lead.decoded + 1);

      await page.click('.workspace-switch >> text=Tracks');
      const row = page.locator('.tracks-row[data-kind="vocal"]:not([data-track-id="vocal"])');
      assert.equal(await row.getAttribute('data-audible'), 'true');
      // Once later than the lead (the song grows), once within it.
      await page.click('.tracks-head-mix [aria-label="alto settings"]');
      for (const [offset, made] of [['1.5', before.made + 1], ['0.25', before.made + 2]]) {
        await page.getByLabel('alto start offset in seconds').fill(offset);
        await page.waitForFunction((count) => window.__offline.made >= count, made);
      }
      await page.click('dialog[open] >> text=Close track controls');
      // The dialog holds the row's mix controls too until it has gone.
      await page.waitForSelector('dialog:has([aria-label="Mute alto"])', { state: 'detached' });
      await page.waitForSelector('.transport-bar button[aria-label="Play"]:not([disabled])');
      assert.equal(await fetchedSinger(page), 1, 'the singer’s recording is fetched once');
      assert.equal((await offline(page)).decoded, before.decoded, 'the singer’s recording is decoded once');

      await page.getByLabel('Mute alto', { exact: true }).click();
      await page.waitForSelector('.tracks-row[data-kind="vocal"]:not([data-track-id="vocal"])[data-audible="false"]');
      await page.screenshot({ path: join(artefacts, 'singers-tracks.png') });
    },
  },
  {
    name: 'singers: a two-digit start offset typed key by key keeps the field’s focus and is stored whole, and so are arrow steps',
    async run(page, { origin }) {
      await importLead(page, origin);
      await page.click('text=+ Add track');
      await page.click('text=Add vocal track…');
      await page.waitForSelector('.singer-editor h2:text-is("Editing alto")');
      await page.click('.workspace-switch >> text=Tracks');
      await page.click('.tracks-head-mix [aria-label="alto settings"]');
      const field = page.getByLabel('alto start offset in seconds');
      await field.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.type('12');
      const focused = () => field.evaluate((input) => document.activeElement === input);
      assert.equal(await focused(), true, 'the field keeps the focus while the number is typed');
      assert.equal(await field.inputValue(), '12');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      assert.equal(await focused(), true, 'the field keeps the focus through arrow steps');
      // Once left, the field shows what the singer holds.
      await page.keyboard.press('Tab');
      assert.equal(await field.inputValue(), '12.02');
      // The song now runs to the singer's end: 12.02 s and its 1 s recording.
      await page.waitForSelector('.transport-bar >> text=/00:13\\.02/');
    },
  },
  {
    name: 'singers: a typed path adds a singer without the file dialog',
    async run(page, { origin }) {
      await importLead(page, origin);
      await page.click('text=+ Add track');
      await page.click('text=Add vocal by path…');
      await page.fill('#audio-file-path', '/music/tenor.wav');
      await page.click('dialog >> button:text-is("Add vocal track")');
      await page.waitForSelector('.singer-editor h2:text-is("Editing alto")');
      const imports = await page.evaluate(() => window.__calls.filter((c) => c.name === 'import_vocal_track'));
      assert.deepEqual(imports.map((c) => c.args.request.sourcePath), ['/music/tenor.wav']);
      // The file dialog answered only the lead's import.
      assert.equal(await page.evaluate(() => window.__calls.filter((c) => c.name === 'import_audio').length), 1);
    },
  },
];

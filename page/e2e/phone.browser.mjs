// The phone page from a static server at a phone's size, on the real engine module: import a
// stereo take, drag a note and hear its preview, Apply, export, save, reopen, start offline.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { assertOneLineOfTools, MEASURE_TOOL_ROW } from './phoneToolRow.mjs';

export const target = 'phone';

const RATE = 44_100;
const NOTES = [
  [0.4, 1.2, 220],
  [1.6, 2.4, 262],
  [2.8, 3.6, 330],
];

/** A sung-like tone with three harmonics and soft edges, at a level, over [start, end). */
function tone(samples, start, end, hz, level) {
  const from = Math.round(start * RATE);
  const to = Math.round(end * RATE);
  for (let i = from; i < to; i += 1) {
    const t = (i - from) / RATE;
    const edge = Math.min(1, (i - from) / 800, (to - i) / 800);
    const phase = 2 * Math.PI * hz * t;
    samples[i] += level * edge * (Math.sin(phase) + 0.5 * Math.sin(2 * phase) + 0.25 * Math.sin(3 * phase)) / 1.75;
  }
}

/** 16-bit stereo: three notes loud on the right, one long quiet note on the left. */
function stereoTake(seconds = 4.2) {
  const frames = Math.round(seconds * RATE);
  const left = new Float64Array(frames);
  const right = new Float64Array(frames);
  tone(left, 0.4, 3.6, 196, 0.05);
  for (const [start, end, hz] of NOTES) tone(right, start, end, hz, 0.5);
  const bytes = Buffer.alloc(44 + frames * 4);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + frames * 4, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(2, 22);
  bytes.writeUInt32LE(RATE, 24);
  bytes.writeUInt32LE(RATE * 4, 28);
  bytes.writeUInt16LE(4, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(frames * 4, 40);
  for (let i = 0; i < frames; i += 1) {
    bytes.writeInt16LE(Math.round(left[i] * 32767), 44 + i * 4);
    bytes.writeInt16LE(Math.round(right[i] * 32767), 46 + i * 4);
  }
  return bytes;
}

const TIMEOUT = { timeout: 60_000 };

/** Waits for the status line to match, failing at once with the alert line's text. */
async function statusIs(page, pattern) {
  await page.waitForFunction(
    (source) =>
      document.querySelector('.phone-error[role=alert]') !== null ||
      new RegExp(source).test(document.querySelector('.phone-status[role=status]')?.textContent ?? ''),
    pattern.source,
    TIMEOUT,
  );
  const alert = page.locator('.phone-error[role=alert]');
  if (await alert.count()) throw new Error(`alert: ${await alert.textContent()}`);
  return page.locator('.phone-status').textContent();
}

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download', TIMEOUT), page.getByRole('button', { name: button, exact: true }).click()]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

/** The JSON part of a saved session: its settings and its note ids. */
function sessionJson(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('latin1'), 'QIMPHONE');
  const n = bytes.readUInt32LE(8);
  return JSON.parse(bytes.subarray(12, 12 + n).toString('utf8'));
}

/** Each timing edit as the position of its note and its offset. */
const editsByPosition = (json) =>
  (json.settings.noteTiming ?? []).map((edit) => [json.analysis.notes.findIndex((note) => note.id === edit.noteId), edit.offsetSeconds]);

async function dragNote(page, index, dx) {
  const box = await page.locator('.piano-plot .piano-note').nth(index).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 1; step <= 8; step += 1) await page.mouse.move(x + (dx * step) / 8, y);
  await page.mouse.up();
}

/**
 * What of the phone page lies outside the viewport: every button, file picker, chooser and
 * range that is shown, and each line of the status, against the viewport's width (and, for the
 * fixed transport, its height too). Each miss names the control and its box.
 */
const OUTSIDE = () => {
  const width = window.innerWidth;
  const height = window.innerHeight;
  const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
  const controls = [...document.querySelectorAll('.phone-page :is(button, label.btn, select, input[type=range])')].filter(shown);
  const misses = controls.flatMap((element) => {
    const r = element.getBoundingClientRect();
    const fixed = element.closest('.phone-transport') !== null;
    const inside = r.left >= 0 && r.right <= width && (!fixed || (r.top >= 0 && r.bottom <= height));
    return inside ? [] : [`${element.textContent.trim() || element.getAttribute('aria-label')} at ${Math.round(r.left)}–${Math.round(r.right)}`];
  });
  const status = document.querySelector('.phone-status');
  const box = status.getBoundingClientRect();
  const text = document.createRange();
  text.selectNodeContents(status);
  for (const line of text.getClientRects()) {
    if (line.left < box.left || line.right > Math.min(box.right, width) + 0.5) misses.push(`status line at ${Math.round(line.left)}–${Math.round(line.right)}`);
  }
  return { controls: controls.length, misses, scrollWidth: document.documentElement.scrollWidth };
};

export const phoneTests = [
  {
    name: 'phone: every control and the whole status line stay on screen at 360, 390 and 430 px wide',
    async run(page, { artefacts }) {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.locator('input[accept="audio/*"]').setInputFiles({ name: 'take.wav', mimeType: 'audio/wav', buffer: stereoTake() });
      await statusIs(page, /notes · audio stays on this device/);
      await page.getByRole('button', { name: /^Apply (correction|edits)$/ }).click();
      // The longest status the page shows while a vocal is loaded.
      assert.equal(await statusIs(page, /^Correction ready/), 'Correction ready · compare Original and Corrected. · Unsaved');
      for (const width of [360, 390, 430]) {
        await page.setViewportSize({ width, height: 844 });
        for (const sheet of [null, 'Note controls', 'Settings']) {
          if (sheet) await page.getByRole('button', { name: sheet, exact: true }).click();
          const found = await page.evaluate(OUTSIDE);
          assert.deepEqual(found.misses, [], `at ${width} px${sheet ? ` with ${sheet} open` : ''}`);
          assert.ok(found.controls >= 12, `${found.controls} controls found`);
          assert.equal(found.scrollWidth, width, 'nothing widens the page');
          if (sheet) await page.getByRole('button', { name: 'Close', exact: true }).click();
        }
        assertOneLineOfTools(await page.evaluate(`(() => {${MEASURE_TOOL_ROW}})()`), `at ${width} px`);
        await page.screenshot({ path: join(artefacts, `phone-${width}.png`) });
      }
    },
  },
  {
    name: 'phone: import, audition, Apply, export, save, reopen and an offline start at 390 × 844',
    async run(page, { artefacts }) {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.locator('input[accept="audio/*"]').setInputFiles({ name: 'take.wav', mimeType: 'audio/wav', buffer: stereoTake() });
      // Three notes: the right channel was analysed, not the quiet left one's single note.
      assert.match(await statusIs(page, /notes · audio stays on this device/), /^3 notes · audio stays on this device · Unsaved$/);

      await page.locator('.piano-plot .piano-note').nth(1).waitFor(TIMEOUT);
      // About 0.2 s later at this width: inside the gap before the next note.
      await dragNote(page, 1, 12);
      await statusIs(page, /^(Playing edited note|Note previewed) · Apply updates the full vocal\./);

      await page.getByRole('button', { name: /^Apply (correction|edits)$/ }).click();
      await statusIs(page, /^Correction ready · compare Original and Corrected\./);

      const exported = await download(page, 'Export WAV');
      assert.equal(exported.name, 'take-corrected.wav');
      assert.equal(exported.bytes.subarray(0, 4).toString('latin1'), 'RIFF');
      // 24-bit PCM, mono, at the working copy's rate, and a browser decodes it to the take's length.
      assert.deepEqual([exported.bytes.readUInt16LE(22), exported.bytes.readUInt32LE(24), exported.bytes.readUInt16LE(34)], [1, 32_000, 24]);
      // Integer PCM, plain or in the extensible layout that names PCM as its sub-format.
      const format = exported.bytes.readUInt16LE(20);
      assert.equal(format === 0xfffe ? exported.bytes.readUInt16LE(44) : format, 1);
      const seconds = await page.evaluate(async (base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        return (await new OfflineAudioContext(1, 1, 32_000).decodeAudioData(bytes.buffer)).duration;
      }, exported.bytes.toString('base64'));
      assert.ok(Math.abs(seconds - 4.2) < 0.01, `decoded ${seconds} s`);

      const saved = await download(page, 'Save');
      assert.equal(saved.name, 'take.qimphone');
      const first = sessionJson(saved.bytes);
      const edits = editsByPosition(first);
      assert.equal(edits.length, 1);
      assert.equal(edits[0][0], 1);
      await statusIs(page, /^Session download prepared\. Keep it in Files to reopen later\.$/);
      await page.screenshot({ path: join(artefacts, 'phone-edited.png') });

      await page.getByLabel('Open phone session').setInputFiles({ name: 'take.qimphone', mimeType: 'application/octet-stream', buffer: saved.bytes });
      assert.equal(await statusIs(page, /^Session opened/), 'Session opened · Apply to hear saved edits.');
      const reopened = sessionJson((await download(page, 'Save')).bytes);
      assert.deepEqual(editsByPosition(reopened), edits);

      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, TIMEOUT);
      await page.context().setOffline(true);
      try {
        const response = await page.reload();
        assert.ok(response?.fromServiceWorker(), 'the page came from its offline worker');
        await page.getByText('Your vocal. Your notes.', { exact: true }).waitFor(TIMEOUT);
        // Everything the page loaded, and the engine it loads on first use, is in the worker's cache.
        const missing = await page.evaluate(async () => {
          const cache = await caches.open((await caches.keys()).find((name) => name.startsWith('pelmora-phone-')));
          const wanted = [location.href, new URL('/phone/engine.wasm', location.href).href];
          for (const entry of performance.getEntriesByType('resource')) {
            if (entry.name.startsWith(location.origin) && !entry.name.endsWith('/sw-phone.js')) wanted.push(entry.name);
          }
          const found = await Promise.all(wanted.map((url) => cache.match(url)));
          return wanted.filter((_, i) => !found[i]);
        });
        assert.deepEqual(missing, []);
      } finally {
        await page.context().setOffline(false);
      }
    },
  },
];

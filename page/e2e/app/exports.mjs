// Exports in the real app as a user makes them through the export dialog, and the WAV files
// they write read back.
import { click, clickButton } from './clicks.mjs';
import { saveArtefact, waitFor } from './harness.mjs';

/** Samples of a 16- or 24-bit PCM WAV, channel by channel, scaled to ±1. */
export function readWav(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 12;
  let format = null;
  while (at + 8 <= bytes.length) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ') format = { channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true), bits: view.getUint16(at + 22, true) };
    if (id === 'data') {
      const width = format.bits / 8;
      const frames = Math.floor(size / (width * format.channels));
      const channels = Array.from({ length: format.channels }, () => new Float64Array(frames));
      for (let i = 0; i < frames; i += 1) {
        for (let c = 0; c < format.channels; c += 1) {
          const p = at + 8 + (i * format.channels + c) * width;
          const value = width === 2 ? view.getInt16(p, true) : (view.getInt8(p + 2) << 16) | (bytes[p + 1] << 8) | bytes[p];
          channels[c][i] = value / (width === 2 ? 32768 : 8388608);
        }
      }
      return { ...format, channels };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// `ms` bounds the export itself: a ten-minute mix takes a minute or more.
export async function exportAs(session, format, screenshot = null, content = 'vocal', effects = false, ms = 60000) {
  await clickButton(session, 'Export');
  await waitFor(session, 'return !!document.querySelector(".export-dialog #export-format")');
  await session.execute(
    `for (const [id, value] of [['#export-content', arguments[1]], ['#export-format', arguments[0]]]) {
       const select = document.querySelector(id);
       select.value = value;
       select.dispatchEvent(new Event('change', { bubbles: true }));
     }`,
    [format, content],
  );
  const effectsOn = await session.execute('return document.querySelector("#export-effects").getAttribute("aria-checked") === "true"');
  if (effectsOn !== effects) await click(session, 'css selector', '#export-effects');
  // The last export's outcome stays shown until this one starts: only a new one counts.
  await session.execute('document.querySelectorAll(".export-dialog .alert").forEach((a) => a.setAttribute("data-earlier", ""))');
  await clickButton(session, content.endsWith('mix') ? 'Export mix…' : 'Export vocal…', 20000);
  await waitFor(session, 'return !!document.querySelector(".export-dialog .alert:not([data-earlier])")', ms);
  const outcome = await session.execute(`
    const dialog = document.querySelector('.export-dialog');
    const alert = dialog.querySelector('.alert:not([data-earlier]) .alert-body');
    const title = alert.querySelector('.alert-title')?.textContent ?? '';
    return {
      alert: [title, alert.textContent.slice(title.length)],
      total: dialog.querySelector('.export-timing-total')?.textContent ?? null,
      steps: [...dialog.querySelectorAll('.export-steps li')].map((li) => li.firstChild.textContent),
    };`);
  if (screenshot) saveArtefact(screenshot, Buffer.from(await session.screenshot(), 'base64'));
  await session.execute('document.querySelector(\'[aria-label="Close export"]\').click()');
  await waitFor(session, 'return !document.querySelector(".export-dialog")');
  return outcome;
}

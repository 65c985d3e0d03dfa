// Exporting in the real app: a sung WAV is imported, analysed and corrected by the real core,
// a note is moved by mouse and rendered, then the vocal is exported through the export dialog
// as WAV 24 (the core's copy of the render), WAV 16 and MP3 192 (mixed, encoded and written by
// the page); each file is read back, the MP3 by ffmpeg, against corrected_audio. An export onto
// an existing file is refused and its timing says so; the session saved and opened by a fresh
// app keeps the note's target and the render's bytes. A further singer goes into an export of
// the original vocal. Save dialogs answer their default name inside a folder of the test's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { clickButton, clickLabelled, importAndCorrect, importLead, leadBadgeIs, typeInto } from './clicks.mjs';
import { BINARY, invoke, waitFor, withFreshApp } from './harness.mjs';
import { exportAs, readWav } from './exports.mjs';
import { dragNoteUp, longestNote } from './rollNotes.mjs';

const SUNG_SECONDS = 4;

function correlation(a, b, lag) {
  let xy = 0;
  let xx = 0;
  let yy = 0;
  for (let i = 0; i + lag < b.length && i < a.length; i += 1) {
    xy += a[i] * b[i + lag];
    xx += a[i] * a[i];
    yy += b[i + lag] * b[i + lag];
  }
  return xy / Math.sqrt(xx * yy || 1);
}

/** The MP3 decoder's delay is found on the loudest second, then the whole file is compared. */
function delayedCorrelation(source, decoded, rate) {
  let loudest = 0;
  for (let i = 0; i < source.length; i += 1) if (Math.abs(source[i]) > Math.abs(source[loudest])) loudest = i;
  const from = Math.max(0, loudest - rate / 2);
  const window = source.subarray(from, from + rate);
  let lag = 0;
  let best = -1;
  for (let candidate = 0; candidate <= 3000; candidate += 1) {
    const c = correlation(window, decoded.subarray(from), candidate);
    if (c > best) [best, lag] = [c, candidate];
  }
  return correlation(source, decoded, lag);
}

const CURRENT = leadBadgeIs('Current');

/** Where the plot draws a layer ("target", "after" …) of a note, as script text; null without it. */
const layerY = (id, layer) =>
  `(document.querySelector('.piano-plot .piano-note[data-note-id=${JSON.stringify(id)}] .note-${layer}')?.getAttribute('y') ?? null)`;

const call = async (session, name, request) => {
  const outcome = await invoke(session, name, { request });
  return outcome.bytes ? Uint8Array.from(outcome.bytes) : null;
};

/** The lead's current render: the highest render id the core still answers. */
async function currentRenderBytes(session) {
  for (let n = 60; n > 0; n -= 1) {
    const bytes = await call(session, 'corrected_audio', { renderId: `render-${n}` });
    if (bytes) return bytes;
  }
  throw new Error('no render found');
}

it('exports a vocal with a note moved by mouse as WAV 24, WAV 16 and MP3 192, refuses an existing file, and saves it to reopen the same', { timeout: 300000 }, async () => {
  const folder = join(process.env.TMPDIR ?? '/tmp', `export-${process.pid}`);
  const saves = join(folder, 'saves');
  const kept = join(folder, 'kept');
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(saves, { recursive: true });
  mkdirSync(kept);
  const wav = join(folder, 'take3.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SUNG_SECONDS}`, '--seed=5']);
  const saved = (name) => join(saves, name);
  let note;
  let target;
  let renderBytes;

  await withFreshApp([`--automation-open-answer=${wav}`, `--automation-save-folder=${saves}`], async ({ session }) => {
    await importAndCorrect(session);

    // A note moved by mouse; the automatic correction renders it.
    await clickButton(session, 'Piano roll');
    await waitFor(session, 'return !!document.querySelector(".piano-plot[data-seekable]")', 30000);
    note = await longestNote(session);
    const corrected = await session.execute(`return ${layerY(note.id, 'after')}`);
    await dragNoteUp(session, note);
    await waitFor(session, `return ${layerY(note.id, 'target')} !== null`);
    await waitFor(session, `return ${layerY(note.id, 'after')} !== ${JSON.stringify(corrected)}`, 90000);
    target = await session.execute(`return ${layerY(note.id, 'target')}`);
    await clickButton(session, 'Tracks');
    await waitFor(session, CURRENT, 60000);
    renderBytes = await currentRenderBytes(session);
    const render = readWav(renderBytes);

    // WAV 24 is the core's own copy of the render.
    const wav24 = await exportAs(session, 'wav24');
    assert.deepEqual(wav24.alert, ['Saved as a separate file', saved('take3-corrected.wav')]);
    assert.deepEqual(wav24.steps, ['Writing WAV']);
    assert.match(wav24.total, /^Total export time\d+:\d\d\.\d$/);
    assert.deepEqual(readFileSync(saved('take3-corrected.wav')), Buffer.from(await currentRenderBytes(session)));
    renameSync(saved('take3-corrected.wav'), join(kept, 'take3-corrected-24.wav'));

    // WAV 16 goes through the page's mix and encoder, at the render's rate and channels.
    const wav16 = await exportAs(session, 'wav16');
    assert.deepEqual(wav16.steps, ['Capturing plugin settings', 'Loading and aligning audio', 'Rendering vocal', 'Encoding WAV', 'Saving file']);
    const sixteen = readWav(readFileSync(saved('take3-corrected.wav')));
    assert.deepEqual([sixteen.bits, sixteen.rate, sixteen.channels.length], [16, render.rate, render.channels.length]);
    assert.equal(sixteen.channels[0].length, render.channels[0].length);
    const off = render.channels.reduce((w, channel, c) => channel.reduce((m, x, i) => Math.max(m, Math.abs(x - sixteen.channels[c][i])), w), 0);
    assert.ok(off <= 1.5 / 32768, `WAV 16 is the render to within rounding: off by ${off}`);

    // MP3 192, read back by an independent decoder.
    const mp3 = await exportAs(session, 'mp3-192');
    assert.deepEqual(mp3.steps, ['Capturing plugin settings', 'Loading and aligning audio', 'Rendering vocal', 'Encoding MP3', 'Saving file']);
    const decodedPath = join(folder, 'decoded.wav');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', saved('take3-corrected.mp3'), '-c:a', 'pcm_s16le', decodedPath]);
    const decoded = readWav(readFileSync(decodedPath));
    assert.deepEqual([decoded.rate, decoded.channels.length], [render.rate, render.channels.length]);
    render.channels.forEach((channel, c) => {
      const r = delayedCorrelation(channel, decoded.channels[c], render.rate);
      assert.ok(r >= 0.99, `MP3 channel ${c} follows the render: correlation ${r}`);
    });

    // The WAV 16 file is still there: a new WAV 24 export onto its name is refused and
    // leaves it as it was.
    const before = readFileSync(saved('take3-corrected.wav'));
    const refused = await exportAs(session, 'wav24', 'export-refused.png');
    assert.deepEqual(refused.alert, ['Choose a new WAV filename', 'That file already exists. Choose a new name; existing recordings are never overwritten.']);
    assert.match(refused.total, /^Stopped after/);
    assert.deepEqual(refused.steps, ['Writing WAV · failed']);
    assert.deepEqual(readFileSync(saved('take3-corrected.wav')), before);
    assert.ok(!existsSync(saved('take3-corrected.wav.tmp')));

    await clickLabelled(session, 'Save');
    await waitFor(session, `return document.querySelector('.session-identity')?.dataset.dirty === 'false'`, 30000);
  });
  // Reopened by a fresh app: the moved note keeps its target and the core answers the very render.
  await withFreshApp([], async ({ session: fresh }) => {
    await waitFor(fresh, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await clickButton(fresh, 'File');
    await clickButton(fresh, 'Open by path…');
    await typeInto(fresh, '#audio-file-path', saved('take3.pmsession'));
    await clickButton(fresh, 'Open session');
    await waitFor(fresh, `return document.querySelector('.session-title')?.textContent === 'take3'`, 60000);
    await clickButton(fresh, 'Tracks');
    await waitFor(fresh, CURRENT, 30000);
    assert.deepEqual(await currentRenderBytes(fresh), renderBytes);
    await clickButton(fresh, 'Piano roll');
    await waitFor(fresh, `return ${layerY(note.id, 'target')} === ${JSON.stringify(target)}`, 20000);
  });
  rmSync(folder, { recursive: true, force: true });
});

it('exports a further singer with the original vocal, levelled under the ceiling', { timeout: 300000 }, async () => {
  const folder = join(process.env.TMPDIR ?? '/tmp', `export-singer-${process.pid}`);
  const saves = join(folder, 'saves');
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(saves, { recursive: true });
  // Every file dialog is answered with one path: the singer's recording replaces the lead's
  // there once the lead is in the core.
  const answer = join(folder, 'take3.wav');
  const sung = (seed) => {
    const made = join(folder, `sung-${seed}.wav`);
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${made}`, `--seconds=${SUNG_SECONDS}`, `--seed=${seed}`]);
    return made;
  };
  const leadPath = sung(5);
  const singerPath = sung(11);
  renameSync(leadPath, answer);

  await withFreshApp([`--automation-open-answer=${answer}`, `--automation-save-folder=${saves}`], async ({ session }) => {
    await importLead(session);
    const lead = readWav(readFileSync(answer));
    renameSync(singerPath, answer);
    await clickButton(session, '+ Add track');
    await clickButton(session, 'Add vocal track…');
    await waitFor(session, 'return document.querySelector(".singer-editor h2")?.textContent === "Editing take3"', 20000);
    const singer = readWav(readFileSync(answer));

    const exported = await exportAs(session, 'wav16', 'export-singer.png', 'original');
    assert.deepEqual(exported.alert, ['Saved as a separate file', join(saves, 'take3-original.wav')]);
    const out = readWav(readFileSync(join(saves, 'take3-original.wav')));
    // The mono lead is heard on both sides; the centred mono singer at the equal-power law.
    const peak = (channel) => channel.reduce((m, x) => Math.max(m, Math.abs(x)), 0);
    const sum = peak(lead.channels[0]) + peak(singer.channels[0]);
    const factor = sum > 0.98 ? 0.98 / sum : 1;
    assert.equal(out.channels.length, 2);
    assert.equal(out.channels[0].length, lead.channels[0].length);
    for (const channel of out.channels) {
      let off = 0;
      for (let i = 0; i < channel.length; i += 1) {
        const expected = factor * (lead.channels[0][i] + Math.SQRT1_2 * singer.channels[0][i]);
        off = Math.max(off, Math.abs(channel[i] - expected));
      }
      assert.ok(off <= 4 / 32768, `the export is the lead plus the singer: off by ${off}`);
    }
  });
  rmSync(folder, { recursive: true, force: true });
});

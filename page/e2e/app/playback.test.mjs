// Play in the real app: a sung WAV is imported, analysed and corrected by the real core, and
// Play on the transport bar plays the corrected lead. The page's audio output is tapped
// before the player makes its context, and the core's replies are recorded, so the heard
// audio is compared with the very renders the core sent: the lead within 1 dB of the render,
// and a correction made while playing swapped in on the same song position without a stop.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { mkdtempSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { it } from 'node:test';

import { tapContexts } from '../outputTap.mjs';
import { clickButton, clickLabelled, closeTrackSettings, leadBadgeIs, openTrackSettings } from './clicks.mjs';
import { BINARY, saveArtefact, waitFor, withFreshApp } from './harness.mjs';

// Long enough that the swapped render is still heard after the lead's settings, where the
// amount is, open and close again on a busy machine.
const SUNG_SECONDS = 20;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const HOME = '\uE011';

// Counts the buffers the player decoded (the original and each corrected render) and
// keeps the play button's label on every change, so a stop between two checks cannot go
// unseen.
function watchPage() {
  window.__decoded = () => window.__taps[window.__taps.length - 1]?.decoded.length ?? 0;
  // Whether the newest decode differs from decode i (a render of other settings).
  window.__differs = (i) => {
    const decoded = window.__taps[window.__taps.length - 1].decoded;
    const [a, b] = [decoded[i], decoded[decoded.length - 1]].map((buffer) => buffer.getChannelData(0));
    return a.length !== b.length || a.some((v, k) => v !== b[k]);
  };
  window.__playLabels = [];
  const look = () => {
    const label = document.querySelector('.transport [title="Play / pause (Space)"]')?.getAttribute('aria-label') ?? null;
    if (window.__playLabels[window.__playLabels.length - 1] !== label) window.__playLabels.push(label);
  };
  new MutationObserver(look).observe(document.body, { subtree: true, attributes: true, childList: true });
  look();
  // Seconds of output since the first sound, for waits on what has been heard.
  window.__heardSeconds = () => {
    const record = window.__taps[window.__taps.length - 1];
    const loud = record?.blocks.find((b) => b.left.some((v) => v !== 0));
    if (!loud) return 0;
    const last = record.blocks[record.blocks.length - 1];
    return (last.frame + last.left.length - loud.frame) / record.rate;
  };
}

// In the page: the heard output against the renders the player decoded. 10 ms loudness
// frames find where the first render lies in the heard stream (the script processor's
// chunks carry no exact times); sample by sample, the start is then the render that was
// playing and the end the new one. (The exact song position of a swap is checked in
// Chromium, whose tap keeps the context's frames.)
function compare(playing, done) {
  const record = window.__taps[window.__taps.length - 1];
  const rate = record.rate;
  const hop = Math.round(rate / 100);
  const heard = new Float32Array(record.blocks.reduce((n, b) => n + b.left.length, 0));
  let at = 0;
  for (const b of record.blocks) {
    heard.set(b.left, at);
    at += b.left.length;
  }
  const envelope = (x) => Array.from({ length: Math.floor(x.length / hop) }, (_, f) => {
    let s = 0;
    for (let i = f * hop; i < (f + 1) * hop; i += 1) s += x[i] * x[i];
    return Math.sqrt(s / hop);
  });
  const heardEnv = envelope(heard);
  // The tap's chunks as heard envelope frames, each one fill of the processor's buffer. A
  // chunk whose playback time does not follow on from the one before (by a chunk, within a few
  // render quanta) came late, in a burst, when the page's thread was busy: by then the
  // processor's two buffers had been written over, so it and the chunk before it do not count.
  const late = record.blocks.map((b, i) => i > 0 && Math.abs((b.at - record.blocks[i - 1].at) * rate - record.blocks[i - 1].left.length) > 1024);
  const chunks = [];
  record.blocks.reduce((from, b, i) => {
    if (!late[i] && !late[i + 1]) chunks.push({ from: Math.ceil(from / hop), to: Math.floor((from + b.left.length) / hop) });
    return from + b.left.length;
  }, 0);
  const renders = [record.decoded[playing], record.decoded[record.decoded.length - 1]].map((buffer) => envelope(buffer.getChannelData(0)));
  const onset = heardEnv.findIndex((v) => v > 1e-5);
  const rms = (list) => Math.sqrt(list.reduce((s, v) => s + v * v, 0) / list.length);
  /** The render frame lag with the best correlation over heard frames [from, to). */
  const match = (env, from, to, lags) => {
    let best = { lag: 0, r: -2 };
    for (const lag of lags) {
      let xy = 0, xx = 0, yy = 0, mx = 0, my = 0;
      const n = to - from;
      for (let f = from; f < to; f += 1) { mx += heardEnv[f]; my += env[f - lag] ?? 0; }
      mx /= n; my /= n;
      for (let f = from; f < to; f += 1) { const x = heardEnv[f] - mx, y = (env[f - lag] ?? 0) - my; xy += x * y; xx += x * x; yy += y * y; }
      const r = xy / Math.sqrt(xx * yy);
      if (r > best.r) best = { lag, r };
    }
    return best;
  };
  // Sample by sample, the best offset near the matched frame and the residual there.
  const channel = (buffer) => buffer.getChannelData(0);
  const residualAt = (song, d, from, to) => {
    let xy = 0, yy = 0, xx = 0;
    for (let i = from; i < to; i += 1) { const y = song[i - d] ?? 0; xy += heard[i] * y; yy += y * y; xx += heard[i] * heard[i]; }
    const g = xy / yy;
    let e = 0;
    for (let i = from; i < to; i += 1) e += (heard[i] - g * (song[i - d] ?? 0)) ** 2;
    return Math.sqrt(e / xx);
  };
  const samplesAt = (song, centre, from, to, reach = hop) => {
    let best = { d: 0, residual: Infinity };
    for (let d = centre - reach; d <= centre + reach; d += 1) {
      const residual = residualAt(song, d, from, to);
      if (residual < best.residual) best = { d, residual };
    }
    return best;
  };
  const near = (centre) => Array.from({ length: 41 }, (_, i) => centre - 20 + i);
  const firstSung = renders[0].findIndex((v) => v > 1e-5);
  const start = match(renders[0], onset + 5, onset + 200, near(onset - firstSung));
  const end = heardEnv.length - 10;
  const [first, last] = [record.decoded[playing], record.decoded[record.decoded.length - 1]].map(channel);
  // Each whole chunk is matched sample by sample near its loudness match. The start is the
  // offset most chunks of the first two sung seconds agree on, where they match the first
  // render.
  const fit = (env, song, chunk, lags) => {
    const found = match(env, chunk.from, chunk.to, lags);
    return samplesAt(song, found.lag * hop, chunk.from * hop, chunk.to * hop);
  };
  const exact = (found) => found.residual < 1e-3;
  const heads = chunks.filter((c) => c.from >= onset + 5 && c.from < onset + 205).map((c) => fit(renders[0], first, c, near(start.lag)));
  const agreeing = (d) => heads.filter((h) => exact(h) && h.d === d).length;
  const head = [...heads].sort((a, b) => Number(exact(b)) - Number(exact(a)) || agreeing(b.d) - agreeing(a.d) || a.residual - b.residual)[0];
  // The end: chunks of the last four seconds, matched against the new render within half a
  // second of the start's offset (the phrase repeats, so a wider search finds other notes),
  // of which those that tell the two renders apart count (where the correction changed
  // nothing, old and new sound alike); of those that match, the one nearest the start's offset.
  const clock = head ? Math.round(head.d / hop) : start.lag;
  const tails = chunks.filter((c) => c.from >= end - 400 && c.to <= end).map((c) => {
    const found = fit(renders[1], last, c, Array.from({ length: 101 }, (_, i) => clock - 50 + i));
    return { ...found, old: residualAt(first, found.d, c.from * hop, c.to * hop) };
  });
  const telling = tails.filter((t) => t.old > 0.1);
  const distance = (t) => Math.abs(t.d - clock * hop);
  const tail = [...(telling.length > 0 ? telling : tails)].sort((a, b) => Number(exact(b)) - Number(exact(a)) || distance(a) - distance(b) || a.residual - b.residual)[0];
  done({
    late: record.blocks.length - chunks.length,
    rate,
    heardDb: 20 * Math.log10(rms(heardEnv.slice(start.lag + 5, start.lag + 300)) / rms(renders[0].slice(5, 300))),
    head,
    tail,
  });
}

it('plays the corrected lead as rendered, and swaps in a new correction while playing', { timeout: 240000 }, async () => {
  const wav = join(mkdtempSync(join(tmpdir(), 'pelmora-playback-')), 'sung take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SUNG_SECONDS}`, '--seed=3']);
  await withFreshApp([`--automation-open-answer=${wav}`], async ({ session }) => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"');
    await session.execute(`(${tapContexts})(true); (${watchPage})();`);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 15000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse');
    await waitFor(session, leadBadgeIs('Current'), 60000);
    await closeTrackSettings(session);
    await waitFor(session, 'return window.__decoded() >= 2', 20000);

    // Play from the start on the transport bar, the corrected side being chosen.
    await waitFor(session, `return document.querySelector('.transport [aria-label="Play"]')?.disabled === false`, 20000);
    assert.equal(await session.execute(`return document.querySelector('.transport [title="Corrected (B)"]').getAttribute('aria-pressed')`), 'true');
    await clickLabelled(session, 'Play');
    // The original's and the first render's decodes can finish in either order: the render
    // is the decode of a file other than the imported one (the core writes 24-bit samples).
    const playing = await session.execute(`return window.__taps[window.__taps.length - 1].decodedSizes.findIndex((size) => size !== ${statSync(wav).size})`);
    assert.ok(playing >= 0, 'a render was decoded');
    await waitFor(session, `return !!document.querySelector('.transport [aria-label="Pause"]')`);
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    saveArtefact('transport-playing.png', Buffer.from(await session.screenshot(), 'base64'));

    // A correction while playing: the amount slider to its lowest in one key press (a key at a
    // time could outlast the automatic apply, which makes the workspace inert); the frame
    // applies it by itself.
    await waitFor(session, 'return window.__heardSeconds() >= 2.5');
    const before = await session.execute('return window.__decoded()');
    await openTrackSettings(session, 'Lead vocal');
    const slider = await session.execute(
      'return [...document.querySelectorAll(".lead-panel label")].find((label) => label.textContent === "Correction amount").control',
    );
    await session.call('POST', `/element/${slider[ELEMENT]}/value`, { text: HOME });
    await waitFor(session, `return window.__decoded() > ${before} && window.__differs(${playing})`, 30000);
    // Hear a while of the new render, then stop: long enough for whole chunks after whatever
    // the tap garbled while the page took the new render in.
    const swapped = await session.execute('return window.__heardSeconds()');
    await closeTrackSettings(session);
    await waitFor(session, `return window.__heardSeconds() >= ${swapped + 6}`, 20000);
    const labels = await session.execute('return window.__playLabels');
    await clickLabelled(session, 'Pause');
    const result = await session.executeAsync(`(${compare})(${playing}, arguments[0]);`);

    // Play did not stop between the first render and the swap.
    assert.deepEqual(labels.slice(labels.indexOf('Pause')), ['Pause'], `the play button went ${labels}`);
    assert.ok(Math.abs(result.heardDb) <= 1, `the heard lead is ${result.heardDb.toFixed(2)} dB from the render`);
    const { head, tail } = result;
    assert.ok(head && tail, `the tap kept whole chunks at the start and at the end (${result.late} chunks did not count)`);
    assert.ok(head.residual < 1e-3, `the first render is what plays: residual ${head.residual}`);
    assert.ok(tail.residual < 1e-3 && tail.old > 0.1, `then the new render, not the old: ${tail.residual} against ${tail.old}`);
    assert.ok(Math.abs(tail.d - head.d) < 0.5 * result.rate, `one song clock: offsets ${head.d} and ${tail.d}`);
  });
});

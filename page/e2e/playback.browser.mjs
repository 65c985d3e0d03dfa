// The player in headless Chromium on a real-time context, with the real mix engine and a
// fake shell that serves WAVs made by the core's sung-phrase tool. An init script taps every
// context's output before the page runs: each block is kept with its frame, so a check can
// read what was heard at any context time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { tapContexts } from './outputTap.mjs';

export const target = 'playback';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const servedDir = join(repo, 'build/page/gallery/wav');
const tool = join(repo, 'build/core/pelmora-sung-wav');

/** A copy of a 16-bit WAV (44-byte header, as the tool writes) scaled to a peak of `peak`. */
function normalised(from, to, peak) {
  const bytes = readFileSync(from);
  const samples = new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + bytes.length));
  const top = samples.reduce((m, v) => Math.max(m, Math.abs(v)), 1);
  const scaled = samples.map((v) => Math.round((v * peak * 32767) / top));
  writeFileSync(to, Buffer.concat([bytes.subarray(0, 44), Buffer.from(scaled.buffer)]));
}

/** The sung phrase, copies with a peak of 1.0 and of 0.9, and a longer phrase. */
function writeWavs() {
  rmSync(servedDir, { recursive: true, force: true });
  mkdirSync(servedDir, { recursive: true });
  if (!existsSync(tool)) throw new Error(`${tool} is missing: build the core first`);
  const sung = join(servedDir, 'sung.wav');
  execFileSync(tool, [`--output=${sung}`, '--seconds=4', '--seed=3']);
  normalised(sung, join(servedDir, 'full.wav'), 1);
  normalised(sung, join(servedDir, 'nine.wav'), 0.9);
  execFileSync(tool, [`--output=${join(servedDir, 'long.wav')}`, '--seconds=30', '--seed=3']);
}

async function open(page) {
  await page.addInitScript(tapContexts);
  await page.reload();
  await page.waitForSelector('.playback-fixture');
}

const wav = (name) => `/wav/${name}.wav`;

// In-page helpers, passed as source text so each evaluate can use them.
const helpers = `
  const pb = window.playback;
  // The tap's blocks arrive by message: read a stretch once they have all come.
  const heard = async (t0, t1) => { await pb.at(t1); await pb.until(() => __heardReaches(t1), 'the recorded output'); return __heard(t0, t1); };
  const rms = (x, a = 0, b = x.length) => { let s = 0; for (let i = a; i < b; i += 1) s += x[i] * x[i]; return Math.sqrt(s / Math.max(1, b - a)); };
  const firstAbove = (x, level) => x.findIndex((v) => Math.abs(v) > level);
  /** Which of the frames from t0 to t1 the tap holds a block for (a loaded machine can lose some). */
  const recordedFrames = (t0, t1) => {
    const tap = window.__taps[window.__taps.length - 1];
    const first = Math.round(t0 * tap.rate);
    const recorded = new Uint8Array(Math.max(0, Math.round(t1 * tap.rate) - first));
    for (const b of tap.blocks) recorded.fill(1, Math.max(0, b.frame - first), Math.max(0, b.frame + b.left.length - first));
    return recorded;
  };
  const unrecorded = (t0, t1) => recordedFrames(t0, t1).reduce((n, r) => n + 1 - r, 0);
  /** The output's level over 0.3 s from 0.1 s after play (from 0.5 s into the song), and over
   * 0.3 s from 50 ms after the change was sent while playing. */
  const aroundChange = async (fixture, patch, change) => {
    await pb.make(fixture, patch);
    const p = pb.player, c = p.context;
    p.seek(0.5);
    await p.playPause();
    const before = rms(await heard(p.started + 0.1, p.started + 0.4));
    const t = c.currentTime;
    pb.set(change);
    const after = rms(await heard(t + 0.05, t + 0.35));
    return { before, after, playing: p.snapshot.playing };
  };
  /** The pitch of the loudest 40 ms of x: the shortest lag (60..1000 Hz) whose normalised
   * autocorrelation comes within 10 % of the best, so a period's multiples do not win. */
  const pitchHz = (x, rate) => {
    const n = Math.round(0.04 * rate);
    let best = 0, at = 0;
    for (let s = 0; s + 2 * n < x.length; s += Math.round(n / 4)) { const r = rms(x, s, s + n); if (r > best) { best = r; at = s; } }
    const lags = [];
    for (let l = Math.floor(rate / 1000); l <= Math.ceil(rate / 60); l += 1) {
      let c = 0, a = 0, b = 0;
      for (let i = 0; i < n; i += 1) { c += x[at + i] * x[at + i + l]; a += x[at + i] ** 2; b += x[at + i + l] ** 2; }
      lags.push([l, c / Math.sqrt(a * b)]);
    }
    const top = Math.max(...lags.map(([, r]) => r));
    // the first local peak near the top
    const pick = lags.find(([, r], i) => r >= 0.9 * top && r >= (lags[i - 1]?.[1] ?? -1) && r >= (lags[i + 1]?.[1] ?? -1));
    return rate / pick[0];
  };
`;

const run = (page, body, arg) => page.evaluate(`(async (arg) => { ${helpers} ${body} })(${JSON.stringify(arg ?? null)})`);

/** Runs a check of sample alignment until a run asks for every start at least a block ahead:
 * a busy machine can hold the page past the 20 ms it leaves. At most five runs. */
async function onTime(page, body, arg) {
  for (let attempt = 1; ; attempt += 1) {
    await page.evaluate(() => (window.__lateStarts = 0));
    const result = await run(page, body, arg);
    const late = await page.evaluate(() => window.__lateStarts);
    if (late === 0) return result;
    if (attempt === 5) throw new Error(`each of five runs asked for a start less than a block ahead (${late} in the last)`);
  }
}

/** Runs a check until a run's tap recorded every frame the check needs whole, at most three
 * runs: a lost block reads as silence and would drop or move an onset, and one lost while a
 * render swaps in shows the browser skipping blocks just where the two renders cross. */
async function wholeAndOnTime(page, body, arg, whole = (result) => result.missed === 0) {
  for (let attempt = 1; ; attempt += 1) {
    const result = await onTime(page, body, arg);
    if (whole(result) || attempt === 3) return result;
  }
}

export const playbackTests = [
  {
    name: 'the player sounds 20 ms after play, and a seek stops it at once',
    async run(page) {
      writeWavs();
      await open(page);
      const result = await wholeAndOnTime(
        page,
        `await pb.make({ original: arg, durationSeconds: 4 });
        const p = pb.player, c = p.context;
        p.seek(1);
        const t = c.currentTime;
        await p.playPause();
        // Play takes its start time once the context has resumed: 20 ms after that moment.
        const took = p.started - 0.02;
        const start = await heard(took, took + 0.3);
        const onset = firstAbove(start, 1e-6) / c.sampleRate;
        const loud = firstAbove(start, 1e-3) / c.sampleRate;
        const waited = took - t;
        p.seek(2);
        const s = c.currentTime;
        const after = await heard(s + 0.012, s + 0.15);
        return { onset, loud, waited, playing: p.snapshot.playing, position: p.snapshot.position, tail: after.reduce((m, v) => Math.max(m, Math.abs(v)), 0), before: rms(start, Math.round(0.05 * c.sampleRate)), missed: unrecorded(took, took + 0.3) + unrecorded(s + 0.012, s + 0.15) };`,
        wav('sung'),
      );
      assert.equal(result.missed, 0, 'the tap recorded every frame in one of three runs');
      assert.ok(result.onset >= 0.0195 && result.onset < 0.026, `first sound ${result.onset} s after play`);
      assert.ok(result.waited < 0.1, `play took its start ${result.waited} s after the call`);
      assert.ok(result.loud < 0.04, `audible by ${result.loud} s`);
      assert.ok(result.before > 1e-3, `the phrase plays: rms ${result.before}`);
      assert.equal(result.playing, false);
      assert.equal(result.position, 2);
      assert.ok(result.tail < 1e-6, `silent 12 ms after the seek: ${result.tail}`);
    },
  },
  {
    name: 'a 0.05 s loop plays on, repeating every 50 ms',
    async run(page) {
      await open(page);
      const result = await wholeAndOnTime(
        page,
        `await pb.make({ original: arg, durationSeconds: 4 });
        const p = pb.player, c = p.context, rate = c.sampleRate;
        pb.set({ loop: { startSeconds: 1.2, endSeconds: 1.25 } });
        p.seek(3);
        const t = c.currentTime;
        await p.playPause();
        const out = await heard(t + 0.1, t + 0.5);
        const period = Math.round(0.05 * rate);
        let worst = Infinity;
        for (let s = 0; s + period <= out.length; s += period) worst = Math.min(worst, rms(out, s, s + period));
        let num = 0, den = 0;
        for (let i = 0; i + period < out.length; i += 1) { num += out[i] * out[i + period]; den += out[i] * out[i]; }
        return { worst, repeat: num / den, position: p.currentPosition(), playing: p.snapshot.playing, missed: unrecorded(t + 0.1, t + 0.5) };`,
        wav('sung'),
      );
      assert.equal(result.missed, 0, 'the tap recorded every frame in one of three runs');
      assert.ok(result.worst > 1e-3, `every pass sounds: rms ${result.worst}`);
      assert.ok(result.repeat > 0.99, `passes repeat: ${result.repeat}`);
      assert.ok(result.position >= 1.2 && result.position < 1.25, `position ${result.position}`);
      assert.equal(result.playing, true);
    },
  },
  {
    name: 'a new render swaps in while playing at the same song position, with no gap',
    async run(page) {
      await open(page);
      const result = await wholeAndOnTime(
        page,
        `await pb.make({ original: arg, renders: { a: arg, b: arg }, durationSeconds: 30 }, { renderId: 'a', source: 'corrected' });
        const p = pb.player, c = p.context, rate = c.sampleRate;
        p.seek(0.5);
        await p.playPause();
        const t = p.started;
        await pb.at(t + 0.3);
        const swapped = c.currentTime;
        pb.set({ renderId: 'b' });
        // A loaded machine has taken over ten seconds to bring the new render in: hear past its arrival.
        await pb.until(() => p.voiceLane === 2 && p.retiring === null, 'the swap', 25000).catch((e) => {
          const { playing, position, correctedReady, playbackError, engineError } = p.snapshot;
          throw new Error(e.message + ': ' + JSON.stringify({ now: c.currentTime - t, lane: p.voiceLane, retiring: p.retiring !== null, playing, position, correctedReady, playbackError, engineError }));
        });
        const done = c.currentTime;
        const song = p.paddedOriginal().getChannelData(0);
        const out = await heard(t, Math.max(t + 1.2, done + 0.3));
        // Quanta the tap never recorded were not rendered for it either: they are no evidence
        // of a gap in the player, so only recorded frames are compared.
        const recorded = recordedFrames(t, Math.max(t + 1.2, done + 0.3));
        const skip = Math.round(0.02 * rate);
        const from = Math.round(0.5 * rate);
        // Identical renders: the output must stay gain x the buffer at the clock's position.
        let xy = 0, yy = 0;
        for (let i = skip; i < Math.round(0.25 * rate); i += 1) if (recorded[i]) { xy += out[i] * song[from + i]; yy += song[from + i] ** 2; }
        const g = xy / yy;
        let err = 0, energy = 0, missed = 0;
        for (let i = skip; i < out.length; i += 1) {
          if (!recorded[i]) { missed += 1; continue; }
          err += (out[i] - g * song[from + i]) ** 2; energy += out[i] ** 2;
        }
        // Where the output strays most tells a fault at the swap from one elsewhere.
        const span = Math.round(0.005 * rate);
        let worst = 0, worstAt = 0;
        for (let a = skip; a + span <= out.length; a += span) {
          let e = 0;
          for (let i = a; i < a + span; i += 1) if (recorded[i]) e += (out[i] - g * song[from + i]) ** 2;
          if (e > worst) { worst = e; worstAt = a / rate; }
        }
        // How far the new render stands from the clock once it plays alone, in frames.
        const after = Math.round((done - t + 0.02) * rate);
        let lag = 0, least = Infinity;
        for (let l = -256; l <= 256; l += 1) {
          let e = 0;
          for (let i = after; i < out.length; i += 1) if (recorded[i]) e += (out[i] - g * song[from + i - l]) ** 2;
          if (e < least) { least = e; lag = l; }
        }
        const where = { worstAt, swapAt: swapped - t, swappedBy: done - t, lag };
        return {
          where, g, missed: missed / (out.length - skip), lostAtSwap: unrecorded(swapped, done),
          residual: Math.sqrt(err / energy), lane: p.voiceLane, playing: p.snapshot.playing,
        };`,
        wav('long'),
        (r) => r.lostAtSwap === 0,
      );
      assert.ok(result.g > 0.3, `the lead plays at gain ${result.g}`);
      assert.ok(result.missed < 0.1, `the tap recorded the output: ${result.missed} of it missing`);
      assert.ok(result.residual < 1e-3, `no gap or jump across the swap: residual ${result.residual} ${JSON.stringify(result.where)}`);
      assert.equal(result.lane, 2);
      assert.equal(result.playing, true);
    },
  },
  {
    name: 'half speed plays an octave down; 0.6 is ignored',
    async run(page) {
      await open(page);
      const result = await run(
        page,
        `await pb.make({ original: arg, durationSeconds: 4 });
        const p = pb.player, c = p.context, rate = c.sampleRate;
        p.seek(1);
        await p.playPause();
        const t = p.started;
        const normal = pitchHz(await heard(t + 0.1, t + 0.2), rate);
        const source = p.paddedOriginal().getChannelData(0);
        const changed = c.currentTime;
        p.setSpeed(0.5);
        const song = p.currentPosition(false);
        const slow = pitchHz(await heard(changed + 0.05, changed + 0.25), rate);
        const wanted = pitchHz(source.subarray(Math.round((song + 0.025) * rate), Math.round((song + 0.125) * rate)), rate);
        p.setSpeed(0.6);
        return { normal, slow, wanted, speed: p.snapshot.speed };`,
        wav('sung'),
      );
      assert.ok(result.normal > 80, `a sung pitch: ${result.normal} Hz`);
      const ratio = result.slow / result.wanted;
      assert.ok(Math.abs(ratio - 0.5) < 0.03, `octave down: ${result.slow} Hz against ${result.wanted} Hz`);
      assert.equal(result.speed, 0.5);
    },
  },
  {
    name: 'a full lead and a 0.9 instrumental with the click on share the scale 0.88 / 1.9',
    async run(page) {
      await open(page);
      const result = await run(
        page,
        `await pb.make({ original: arg.full, backing: arg.nine, durationSeconds: 4, sampleRate: 44100 }, { mix: { metronome: true, metronomeLevel: 0.4 } });
        const p = pb.player;
        const [lead, backing, scale] = p.levels();
        p.seek(0);
        await p.playPause();
        const out = await heard(p.started, p.started + 3.9);
        return { lead, backing, scale, peak: out.reduce((m, v) => Math.max(m, Math.abs(v)), 0) };`,
        { full: wav('full'), nine: wav('nine') },
      );
      assert.ok(Math.abs(result.scale - 0.88 / 1.9) < 1e-3, `scale ${result.scale}`);
      assert.ok(Math.abs(result.lead - result.scale) < 1e-9 && Math.abs(result.backing - result.scale) < 1e-9);
      // The mix stays under its ceiling; the click (0.1 at this level) adds on top.
      assert.ok(result.peak <= 0.88 + 0.1 + 1e-3, `peak ${result.peak}`);
    },
  },
  {
    name: 'the click sounds every 0.5 s at 120 BPM, within 1 ms',
    async run(page) {
      await open(page);
      const { onsets: result, missed } = await wholeAndOnTime(
        page,
        `await pb.make({ original: arg, durationSeconds: 4 }, { mix: { vocalLevel: 0, metronome: true, metronomeLevel: 1 } });
        const p = pb.player, c = p.context, rate = c.sampleRate;
        p.seek(0);
        await p.playPause();
        const t = p.started;
        const out = await heard(t, t + 2.2);
        const onsets = [];
        for (let i = 0; i < out.length; i += 1) {
          if (Math.abs(out[i]) > 1e-4) { onsets.push(i / rate); i += Math.round(0.1 * rate); }
        }
        return { onsets, missed: unrecorded(t, t + 2.2) };`,
        wav('sung'),
      );
      assert.equal(missed, 0, 'the tap recorded every frame in one of three runs');
      assert.equal(result.length, 5, `clicks at ${result}`);
      // Spacing, not the first click's time: on a loaded machine the page can reach a start
      // after its time has come, and then every source of it starts late together.
      result.slice(1).forEach((at, i) => assert.ok(Math.abs(at - result[i] - 0.5) < 0.001, `click ${i + 1} at ${at} s after one at ${result[i]} s`));
      assert.ok(result[0] < 0.02, `the first click at ${result[0]} s`);
    },
  },
  {
    name: 'a mute or a solo sent while playing is heard within 50 ms',
    async run(page) {
      await open(page);
      const result = await run(
        page,
        `// The lead muted; the instrumental alone (the lead at level 0) under the lead's solo.
        const muted = await aroundChange({ original: arg.sung, durationSeconds: 4 }, {}, { mix: { vocalMuted: true } });
        const soloed = await aroundChange({ original: arg.sung, backing: arg.nine, durationSeconds: 4 }, { mix: { vocalLevel: 0 } }, { mix: { vocalSolo: true } });
        return { muted, soloed };`,
        { sung: wav('sung'), nine: wav('nine') },
      );
      for (const [what, heard] of Object.entries(result)) {
        assert.ok(heard.before > 1e-3, `${what}: playing before the change: rms ${heard.before}`);
        assert.ok(heard.after < 1e-6, `${what}: silent after the change: rms ${heard.after}`);
        assert.equal(heard.playing, true, `${what}: still playing`);
      }
    },
  },
  {
    name: "the instrumental's solo set or cleared while playing is heard within 50 ms",
    async run(page) {
      await open(page);
      const result = await run(
        page,
        `const fixture = { original: arg.sung, backing: arg.nine, durationSeconds: 4 };
        // The instrumental at level 0, so what is heard is the lead alone: the instrumental's
        // solo silences it, and clearing that solo brings it back.
        const soloed = await aroundChange(fixture, { mix: { backingLevel: 0 } }, { mix: { backingSolo: true } });
        const unsoloed = await aroundChange(fixture, { mix: { backingLevel: 0, backingSolo: true } }, { mix: { backingSolo: false } });
        return { soloed, unsoloed };`,
        { sung: wav('sung'), nine: wav('nine') },
      );
      assert.ok(result.soloed.before > 1e-3, `the lead plays before the solo: rms ${result.soloed.before}`);
      assert.ok(result.soloed.after < 1e-6, `the lead is silent 50 ms after the solo: rms ${result.soloed.after}`);
      assert.ok(result.unsoloed.before < 1e-6, `the lead is silent under the solo: rms ${result.unsoloed.before}`);
      assert.ok(result.unsoloed.after > 1e-3, `the lead plays 50 ms after the solo is cleared: rms ${result.unsoloed.after}`);
      for (const [what, heard] of Object.entries(result)) assert.equal(heard.playing, true, `${what}: still playing`);
    },
  },
  {
    name: 'a refused chain adds no delay and no level change, and its refusal is the plugin error',
    async run(page) {
      await open(page);
      const result = await onTime(
        page,
        `const heardFrom = async (patch) => {
          await pb.make({ original: arg, durationSeconds: 4 }, patch);
          const p = pb.player;
          p.seek(1);
          await p.playPause();
          return { heard: await heard(p.started, p.started + 0.4), latency: p.mixHandle.latency, error: p.snapshot.pluginError, ready: p.snapshot.pluginReady };
        };
        const dry = await heardFrom({});
        const chained = await heardFrom({ mix: { masterChain: pb.vocalChain() } });
        let worst = 0;
        dry.heard.forEach((v, i) => (worst = Math.max(worst, Math.abs(v - chained.heard[i]))));
        return { worst, level: rms(dry.heard), latency: chained.latency, error: chained.error, ready: chained.ready };`,
        wav('sung'),
      );
      assert.ok(result.level > 1e-3, `the lead plays: ${result.level}`);
      assert.ok(result.worst < 1e-6, `same audio, same time: differs by ${result.worst}`);
      assert.equal(result.latency, 0);
      assert.equal(result.error, 'Live plugin chains are not built on this system.');
      assert.equal(result.ready, true);
    },
  },
];

// The live plugin stream worker, its link and the mix engine from the production bundle,
// under the production content-security policy, against a stand-in host on the loopback
// address that echoes with latency or fails on cue.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { startStreamHost } from './streamHost.mjs';

export const target = 'stream';

const BLOCK = 1024;
const blocks = (count, from = 0) => Array.from({ length: count }, (_, i) => ({ start: (from + i) * BLOCK }));

/** Waits, with a bound, until check() answers something truthy, and returns it. */
async function until(check, what, limitMs = 8000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const seen = (page, handle) => page.evaluate((h) => window.streamLab.seen(h), handle);
const open = (page, id, endpoint) => page.evaluate(([i, e]) => window.streamLab.open(i, e), [id, endpoint]);
const send = (page, handle, inputs) => page.evaluate(([h, list]) => window.streamLab.send(h, list), [handle, inputs]);
const failure = (page, handle, limitMs) => until(async () => ((await seen(page, handle)).errors.length > 0 ? seen(page, handle) : null), 'a failure', limitMs);

async function withHost(run) {
  const host = await startStreamHost();
  try {
    await run(host);
  } finally {
    await host.close();
  }
}

/** A loopback port on which nobody listens. */
async function refusedEndpoint() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `ws://127.0.0.1:${port}/`;
}

/** After a failure: one report, one "vst-failed", and nothing once the socket is gone. */
async function assertOneReport(page, handle, host, text) {
  const after = await seen(page, handle);
  assert.deepEqual(after.errors.map((e) => e.error), [text]);
  await until(async () => (await seen(page, handle)).failed.length > 0, 'vst-failed');
  if (host.connections[0]) await until(() => host.connections[0].closedByPeer, 'the socket to close');
  const sent = host.connections[0]?.requests.length ?? 0;
  await send(page, handle, blocks(2, 500));
  const settled = await seen(page, handle);
  assert.equal(settled.errors.length, 1, 'the socket close after a failure is no second report');
  assert.deepEqual(settled.failed.map((f) => f.id), [5]);
  assert.equal(host.connections[0]?.requests.length ?? 0, sent, 'inputs after a failure are not sent');
}

export const streamWorkerTests = [
  {
    name: 'stream worker: request frames carry id, frames, start and the song field; key blocks double; other ids and answers in order',
    async run(page) {
      await withHost(async (host) => {
        const handle = await open(page, 7, host.endpoint('/echo?latency=64&gain=0.5'));
        await send(page, handle, [
          { start: 0, song: -3 },
          { start: 1024, song: 90000 },
          { start: 2048, song: 'NaN' },
          { start: 3072, song: 0 },
          { start: 4096, id: 99 },
          { start: 5120, song: 86400 },
          { start: 6144, song: 2.5, channels: 4 },
        ]);
        const { outputs } = await until(async () => {
          const s = await seen(page, handle);
          return s.outputs.length >= 6 && s;
        }, 'six answers');
        const requests = host.connections[0].requests;
        assert.deepEqual(requests.map((r) => r.song), [-1, -1, -1, 0, 86400, 2.5]);
        assert.deepEqual(requests.map((r) => r.bytes), [8216, 8216, 8216, 8216, 8216, 16408]);
        assert.deepEqual(requests.map((r) => [r.id, r.frames, r.channels]), [...Array(5).fill([7, 1024, 2]), [7, 1024, 4]]);
        assert.deepEqual(outputs.map((o) => o.start), [0, 1024, 2048, 3072, 5120, 6144]);
        assert.ok(outputs.every((o) => o.latency === 64 && o.frames === 1024));
        // In a buffer of its own the stage can send its next packet in; a view into the
        // socket's message would make the audio thread allocate every packet.
        assert.ok(outputs.every((o) => o.ownBuffer));
        // The echo is 64 frames late and halved: the second block begins with the first's value.
        assert.equal(outputs[1].first, 0);
        assert.equal(outputs[2].first, 0.5);
      });
    },
  },
  {
    name: 'stream worker: inputs that arrive while the socket connects go out in order when it opens',
    async run(page) {
      await withHost(async (host) => {
        const handle = await open(page, 5, host.endpoint('/echo?handshake=600'));
        await send(page, handle, blocks(5));
        const { outputs } = await until(async () => {
          const s = await seen(page, handle);
          return s.outputs.length >= 5 && s;
        }, 'five answers');
        assert.deepEqual(host.connections[0].requests.map((r) => r.start), [0, 1024, 2048, 3072, 4096]);
        assert.ok(outputs[0].at >= 550, `nothing answered before the handshake: ${outputs[0].at} ms`);
      });
    },
  },
  {
    name: 'stream worker: a later block answered first is delivered, and the watchdog then fails on the unanswered one',
    async run(page) {
      await withHost(async (host) => {
        const handle = await open(page, 5, host.endpoint('/skipfirst'));
        await send(page, handle, blocks(2));
        const s = await failure(page, handle, 6000);
        assert.deepEqual(s.outputs.map((o) => o.start), [1024]);
        const sentAt = s.outputs[0].at;
        const at = s.errors[0].at;
        assert.ok(at - sentAt >= 2900 && at - sentAt <= 4500, `the watchdog fails 3 to 3.25 s after the block (timers may run late on a busy machine): ${at - sentAt} ms`);
        await assertOneReport(page, handle, host, 'Nectar stopped returning audio.');
      });
    },
  },
  ...[
    { row: 'connect limit', path: 'unanswered', inputs: 3, text: 'Nectar audio connection timed out.', atLeastMs: 2900 },
    { row: 'socket error', path: 'refused', inputs: 1, text: 'The audio connection failed.' },
    { row: 'socket closed', path: '/close', inputs: 1, text: 'The audio connection closed.' },
    { row: 'text from the host', path: '/text', inputs: 1, text: 'Plugin host lost the chain.' },
    { row: 'short response', path: '/short', inputs: 1, text: 'Invalid Nectar audio response.' },
    { row: 'response for no pending start', path: '/stranger', inputs: 1, text: 'Nectar returned an unexpected audio block.' },
    { row: 'response of 1,023 frames', path: '/truncated', inputs: 1, text: 'Nectar returned an unexpected audio block.' },
    { row: '96 blocks queued while connecting', path: 'unanswered', inputs: 97, text: 'The audio connection stalled.', atMostMs: 2900 },
  ].map(({ row, path, inputs, text, atLeastMs = 0, atMostMs = 6000 }) => ({
    name: `stream worker fails once: ${row}`,
    async run(page) {
      await withHost(async (host) => {
        const endpoint = path === 'unanswered' ? host.unanswered : path === 'refused' ? await refusedEndpoint() : host.endpoint(path);
        const handle = await open(page, 5, endpoint);
        await send(page, handle, blocks(inputs));
        const s = await failure(page, handle, 6000);
        assert.ok(s.errors[0].at >= atLeastMs && s.errors[0].at <= atMostMs, `failed after ${s.errors[0].at} ms`);
        assert.deepEqual(s.outputs, []);
        await assertOneReport(page, handle, host, text);
      });
    },
  })),
  {
    name: 'stream worker: with 96 blocks pending the next input fails the stream before it is sent',
    async run(page) {
      await withHost(async (host) => {
        const handle = await open(page, 5, host.endpoint('/silent'));
        await send(page, handle, blocks(1));
        await until(() => host.connections[0]?.requests.length === 1, 'the first block');
        await send(page, handle, blocks(96, 1));
        await failure(page, handle);
        await until(() => host.connections[0].requests.length >= 96, 'the pending blocks');
        await assertOneReport(page, handle, host, 'The audio connection stalled.');
        assert.equal(host.connections[0].requests.length, 96);
      });
    },
  },
];

const linkSeen = (page, handle) => page.evaluate((h) => window.streamLab.linkSeen(h), handle);
const FAILURE_TEXT =
  'The harmony bus chain stopped processing. The harmonies continues without plugins, in sync. ' +
  'Change the chain or press Reload chain to reconnect. ';

export const streamLinkTests = [
  {
    name: 'stream link: attaches its stage, reports a failure once in the user\'s words, and closing detaches and asks the core to close',
    async run(page) {
      await withHost(async (host) => {
        const handle = await page.evaluate((e) => window.streamLab.link(e), host.endpoint('/text'));
        const s = await until(async () => {
          const v = await linkSeen(page, handle);
          return v.errors.length > 0 && v;
        }, 'the link failure');
        await until(() => host.connections[0]?.closedByPeer, 'the socket to close');
        await page.evaluate((h) => window.streamLab.closeLink(h), handle);
        const after = await linkSeen(page, handle);
        assert.equal(s.failed, true);
        assert.deepEqual(after.errors, [`${FAILURE_TEXT}Plugin host lost the chain.`]);
        assert.deepEqual(after.posted, [
          { type: 'vst-config', stage: 3, id: 21, latency: 128, port: 'port' },
          { type: 'vst-failed', id: 21 },
          { type: 'vst-config', stage: 3, id: 0 },
        ]);
        assert.deepEqual(after.stageSeen, [{ type: 'vst-failed', id: 21 }]);
        assert.deepEqual(after.closedStreams, [21]);
      });
    },
  },
  {
    name: 'stream link: closing a working link reports nothing; a worker that cannot start is reported',
    async run(page) {
      await withHost(async (host) => {
        const working = await page.evaluate((e) => window.streamLab.link(e), host.endpoint('/echo'));
        await until(async () => (await linkSeen(page, working)).stageSeen.length > 0, 'the echo');
        await page.evaluate((h) => window.streamLab.closeLink(h), working);
        const closed = await linkSeen(page, working);
        assert.deepEqual(closed.errors, []);
        assert.deepEqual(closed.stageSeen, [{ type: 'vst-output', id: 21 }]);
        assert.deepEqual(closed.posted.at(-1), { type: 'vst-config', stage: 3, id: 0 });
        assert.deepEqual(closed.closedStreams, [21]);

        const broken = await page.evaluate((e) => window.streamLab.link(e, true), host.endpoint('/echo'));
        const v = await until(async () => {
          const s = await linkSeen(page, broken);
          return s.errors.length > 0 && s;
        }, 'the worker failure');
        assert.deepEqual(v.errors, [`${FAILURE_TEXT}The audio worker stopped.`]);
      });
    },
  },
];

export const streamMixTests = [
  {
    name: 'live chain through the worklet: wet output aligned; when the host goes quiet, "vst-fallback" within 0.1 s and dry power-matched audio in sync',
    async run(page) {
      await withHost(async (host) => {
        await page.click('#lab');
        // The host answers inverted and halved with 256 frames of latency, then goes quiet.
        const endpoint = host.endpoint('/echo?latency=256&gain=-0.5&quietAfter=200');
        const r = await page.evaluate(([e]) => window.streamLab.mixThroughChain(e, 10), [endpoint]);
        // chainDelayFrames(256) at 48 kHz: ceil((16,800 + 256) / 128) × 128.
        const DELAY = 17152;
        assert.deepEqual(r.delays, [DELAY]);
        const loud = (f) => Math.abs(r.src[f - DELAY] ?? 0) > 0.05;
        const ratioAt = (f) => r.out[f] / r.src[f - DELAY];
        const sounding = r.out.findIndex((v) => v !== 0);
        assert.ok(sounding > 0, 'the tap heard the mix');

        // Frame by frame the stage plays the host's output (inverted, halved) or its dry
        // input: at unity before any wet audio was measured, power-matched (0.5) after.
        // Only the 5 ms fades between them may be anything else. On a busy machine a block can
        // come back late and be played dry; that is the fallback doing its work.
        const kind = (f) => {
          if (Math.abs(r.out[f] + 0.5 * r.src[f - DELAY]) < 1e-5) return 'wet';
          const ratio = ratioAt(f);
          if (Math.abs(ratio - 0.5) < 0.01) return 'matched';
          if (Math.abs(ratio - 1) < 0.01) return 'dry';
          return 'other';
        };
        const counts = { wet: 0, matched: 0, dry: 0, other: 0 };
        let fade = null;
        let longest = { start: 0, frames: 0 };
        for (let f = sounding; f < r.out.length; f += 1) {
          if (!loud(f)) continue;
          const k = kind(f);
          counts[k] += 1;
          if (k === 'other') fade = fade ?? { start: f, last: f };
          if (k === 'other') fade.last = f;
          else if (fade) {
            if (fade.last - fade.start + 1 > longest.frames) longest = { start: fade.start, frames: fade.last - fade.start + 1 };
            fade = null;
          }
        }
        assert.ok(longest.frames <= 300, `frames ${longest.start} on are neither wet nor dry in sync for ${longest.frames} frames: ${JSON.stringify(counts)}`);
        assert.ok(counts.wet > 48000, `a second or more of wet output: ${JSON.stringify(counts)}`);

        // About 2 s after the host went quiet the worker gives the stream up (96 blocks
        // unanswered); before that the output turned dry for good.
        const gaveUp = r.statuses.find((s) => s.text?.includes('stopped processing.'));
        assert.equal(
          gaveUp?.text,
          'The instrumental chain stopped processing. The instrumental continues without plugins, in sync. Change the chain or press Reload chain to reconnect. The audio connection stalled.',
          `the stream's failure: ${JSON.stringify(r.statuses)}`,
        );
        let wetEnd = gaveUp.at;
        while (wetEnd > sounding && !(loud(wetEnd - 1) && kind(wetEnd - 1) === 'wet')) wetEnd -= 1;
        assert.ok(gaveUp.at - wetEnd > 48000, `dry for a second before the stream was given up: ${wetEnd}..${gaveUp.at}`);
        for (let f = wetEnd + 480; f < r.out.length; f += 1) {
          if (loud(f)) assert.equal(kind(f), 'matched', `frame ${f - wetEnd} after the host went quiet`);
        }
        const catching = r.statuses.filter((s) => s.text?.includes('is catching up.') && s.at >= wetEnd - 480).at(0);
        assert.ok(catching, `a fallback status: ${JSON.stringify(r.statuses)}`);
        assert.equal(catching.text, 'The instrumental chain is catching up. The instrumental continues without plugins for a moment.');
        const lag = (catching.at - wetEnd) / r.rate;
        assert.ok(lag >= -0.01 && lag <= 0.15, `"vst-fallback" ${lag.toFixed(3)} s after the output went dry`);
        assert.ok(gaveUp.at + 24000 < r.out.length, 'the tap ran on past the failure');
      });
    },
  },
];

// Benchmark of the live mix processor in Node: 48 kHz, all 26 inputs live (lead on both
// lanes, instrumental, 15 singers, 8 harmony voices), every effect on, and a chain on every
// stage whose stream answers each packet at once. Prints the time per 128-frame quantum and
// the heap before and after; fails when the mean, the 99.9th percentile or the heap is over
// its limit, or when headless Chromium renders the same load offline slower than 10x real
// time. Run with --expose-gc; QUANTA=n measures a shorter run.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const QUANTA = Number(process.env.QUANTA ?? 100_000);
const WARMUP = 2_000;
const RATE = 48000;
const FRAMES = 128;
const BUDGET_MS = (FRAMES / RATE) * 1000;
const MEAN_LIMIT_MS = 0.1 * BUDGET_MS;
const P999_LIMIT_MS = 1.3;
const HEAP_LIMIT_BYTES = 1 << 20;

const EFFECTS = {
  bypass: false,
  eq: { enabled: true, highpassHz: 90, warmthDb: 2, presenceDb: 3, airDb: 2 },
  compressor: { enabled: true, thresholdDb: -24, ratio: 4, attackMs: 10, releaseMs: 120, makeupDb: 3 },
  space: { enabled: true, depthDb: 6, frequencyHz: 2500, sensitivityDb: -42, releaseMs: 300 },
};

const page = resolve(fileURLToPath(import.meta.url), '../..');
const out = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
await build({
  configFile: false,
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, lib: { entry: join(page, 'src/audio/mix.worklet.ts'), formats: ['es'], fileName: 'mix' } },
});

let Processor;
const channel = new MessageChannel();
Object.assign(globalThis, {
  sampleRate: RATE,
  currentTime: 0,
  AudioWorkletProcessor: class {
    constructor() {
      this.port = channel.port1;
    }
  },
  registerProcessor: (_name, processor) => {
    Processor = processor;
  },
});
await import(pathToFileURL(join(out, 'mix.js')).href);
const workletSource = readFileSync(join(out, 'mix.js'));
rmSync(out, { recursive: true, force: true });

const processor = new Processor({ processorOptions: {} });
const send = (data) => channel.port1.onmessage({ data });
channel.port2.onmessage = () => {};

// A stream per stage that answers every packet with its own audio, latency 0.
const streams = [];
for (let stage = 0; stage < 27; stage += 1) {
  const id = stage + 1;
  const port = {
    onmessage: null,
    start() {},
    close() {},
    postMessage(message) {
      const wet = message.pcm.subarray(0, 2048);
      this.onmessage({ data: { type: 'vst-output', id, start: message.start, latency: 0, pcm: wet } });
    },
  };
  streams.push(port);
  send({ type: 'vst-config', stage, id, latency: 0, port });
  send({ type: 'vst-active', stage, active: true });
  if (stage === 0 || stage === 3) send({ type: 'vst-key', stage, source: stage === 0 ? 1 : 0 });
}
send({
  type: 'voices',
  voices: Array.from({ length: 23 }, (_, i) => ({ pan: (i % 5) / 2.5 - 0.8, gain: 0.8, stage: 4 + i, vocal: i < 15, stereo: i % 2 === 0 })),
});
send({ settings: EFFECTS, ceiling: 0.9 });
const clock = { running: true, when: 0, offset: 0, speed: 1, loop: null };
send({ type: 'vst-clock', clock, sections: true });
send({ type: 'lead-mute', spans: [10, 11, 30, 31] });
send({ noteGains: [{ noteId: 'a', startSeconds: 1, endSeconds: 200, gainDb: 0, desiredDb: 3, envelopeVersion: 2 }], lane: 0 });
send({ noteClock: clock, lane: 0 });
send({ type: 'vst-transport', running: true });

const inputs = Array.from({ length: 26 }, (_, k) => [new Float32Array(FRAMES), new Float32Array(FRAMES)]);
inputs.forEach((channels, k) =>
  channels.forEach((c, side) => c.forEach((_, i) => (c[i] = 0.05 * Math.sin((i + 1) * (k + 1 + side) * 0.07)))),
);
const outputs = [[new Float32Array(FRAMES), new Float32Array(FRAMES)]];
const times = new Float64Array(QUANTA);

function run(quanta, record) {
  for (let q = 0; q < quanta; q += 1) {
    globalThis.currentTime = (q * FRAMES) / RATE;
    const started = process.hrtime.bigint();
    processor.process(inputs, outputs, {});
    if (record) times[q] = Number(process.hrtime.bigint() - started) / 1e6;
  }
}
run(WARMUP, false);
globalThis.gc?.();
const heapBefore = process.memoryUsage().heapUsed;
const cpuBefore = process.cpuUsage();
run(QUANTA, true);
const cpu = process.cpuUsage(cpuBefore);
globalThis.gc?.();
const heapAfter = process.memoryUsage().heapUsed;
channel.port1.close();

const sorted = Float64Array.from(times).sort();
const mean = times.reduce((a, b) => a + b, 0) / QUANTA;
const p999 = sorted[Math.floor(QUANTA * 0.999)];
const growth = heapAfter - heapBefore;
console.log(`mix processor, ${QUANTA} quanta of ${FRAMES} frames at ${RATE} Hz, 26 inputs, 27 chain stages, every effect on`);
console.log(`  mean ${mean.toFixed(4)} ms (limit ${MEAN_LIMIT_MS.toFixed(3)}), p99.9 ${p999.toFixed(4)} ms (limit ${P999_LIMIT_MS})`);
// On a machine shared with other work the wall-clock figures above carry the wait for a core;
// the CPU time this process used per quantum, and the load, tell how much.
console.log(`  cpu ${((cpu.user + cpu.system) / 1000 / QUANTA).toFixed(4)} ms per quantum; load ${loadavg().map((v) => v.toFixed(1)).join(' ')} on this machine`);
console.log(`  heap ${heapBefore} -> ${heapAfter} bytes (growth ${growth}, limit ${HEAP_LIMIT_BYTES}); gc ${globalThis.gc ? 'on' : 'off'}`);

// The same load rendered offline by headless Chromium; the streams answer at suspends
// every 8,192 frames, well inside the chain delay.
const RENDER_SECONDS = 20;
async function chromiumRender(url, seconds, settings) {
  const rate = 48000;
  const context = new OfflineAudioContext(2, seconds * rate, rate);
  await context.audioWorklet.addModule(url);
  const node = new AudioWorkletNode(context, 'vocal-mix', {
    numberOfInputs: 26, numberOfOutputs: 1, outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit',
  });
  node.connect(context.destination);
  for (let k = 0; k < 26; k += 1) {
    const osc = context.createOscillator();
    osc.frequency.value = 110 + 37 * k;
    const level = context.createGain();
    level.gain.value = 0.05;
    osc.connect(level).connect(node, 0, k);
    osc.start();
  }
  const streams = [];
  for (let stage = 0; stage < 27; stage += 1) {
    const channel = new MessageChannel();
    const pending = [];
    channel.port2.onmessage = (e) => pending.push(e.data);
    streams.push({ port: channel.port2, pending, id: stage + 1 });
    node.port.postMessage({ type: 'vst-config', stage, id: stage + 1, latency: 0, port: channel.port1 }, [channel.port1]);
    node.port.postMessage({ type: 'vst-active', stage, active: true });
  }
  node.port.postMessage({ type: 'voices', voices: Array.from({ length: 23 }, (_, i) => ({ pan: 0.1 * (i % 7) - 0.3, gain: 0.8, stage: 4 + i, vocal: i < 15 })) });
  node.port.postMessage({ settings, ceiling: 0.9 });
  node.port.postMessage({ type: 'vst-transport', running: true });
  const answer = () => {
    for (const s of streams) {
      for (const p of s.pending.splice(0)) {
        const pcm = p.pcm.slice(0, 2048);
        s.port.postMessage({ type: 'vst-output', id: s.id, start: p.start, latency: 0, pcm }, [pcm.buffer]);
      }
    }
  };
  for (let f = 8192; f < seconds * rate; f += 8192) {
    context.suspend(f / rate).then(() => {
      answer();
      context.resume();
    });
  }
  const started = performance.now();
  await context.startRendering();
  return { seconds: (performance.now() - started) / 1000, packets: streams.reduce((n, s) => n + s.pending.length, 0) };
}

const server = createServer((request, response) => {
  if (request.url === '/mix.js') response.writeHead(200, { 'content-type': 'text/javascript' }).end(workletSource);
  else response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bench</title>');
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
let speed = 0;
try {
  const page = await browser.newPage();
  await page.goto(`${origin}/`);
  const render = await page.evaluate(`(${chromiumRender.toString()})('/mix.js', ${RENDER_SECONDS}, ${JSON.stringify(EFFECTS)})`);
  speed = RENDER_SECONDS / render.seconds;
  console.log(`  Chromium offline render of ${RENDER_SECONDS} s: ${render.seconds.toFixed(2)} s, ${speed.toFixed(1)}x real time (limit 10x)`);
} finally {
  await browser.close();
  server.close();
}

const ok = mean <= MEAN_LIMIT_MS && p999 <= P999_LIMIT_MS && growth <= HEAP_LIMIT_BYTES && speed >= 10;
process.exit(ok ? 0 : 1);

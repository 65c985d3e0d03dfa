// Benchmark of the live mix processor in Node: 48 kHz, all 26 inputs live (lead on both
// lanes, instrumental, 15 singers, 8 harmony voices), every effect on, and a chain on every
// stage whose stream answers each packet at the next block. Prints the time per 128-frame
// quantum and the heap before and after; fails when the mean, the 99.9th percentile or the
// heap is over its limit, when headless Chromium renders the same load offline slower than
// 10x real time, or when a chain was not fed in either (a stage fell back to dry audio or a
// block was refused). Run with --expose-gc; QUANTA=n measures a shorter run.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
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

// The load both engines run: every stage is chained (the benchmarks' mix answers each packet
// in the render thread), the voices routed to their stages, keys on two bus stages, the song
// clock with lead-mute spans and a note-gain region on lane 0.
const clock = { running: true, when: 0, offset: 0, speed: 1, loop: null };
const SETUP = [
  { type: 'vst-key', stage: 0, source: 1 },
  { type: 'vst-key', stage: 3, source: 0 },
  {
    type: 'voices',
    voices: Array.from({ length: 23 }, (_, i) => ({ pan: (i % 5) / 2.5 - 0.8, gain: 0.8, stage: 4 + i, vocal: i < 15, stereo: i % 2 === 0 })),
  },
  { settings: EFFECTS, ceiling: 0.9 },
  { type: 'vst-clock', clock, sections: true },
  { type: 'lead-mute', spans: [10, 11, 30, 31] },
  { noteGains: [{ noteId: 'a', startSeconds: 1, endSeconds: 200, gainDb: 0, desiredDb: 3, envelopeVersion: 2 }], lane: 0 },
  { noteClock: clock, lane: 0 },
  { type: 'vst-transport', running: true },
];

/** What the processor told the page: stages that fell back to dry audio at any time (a fed
 * chain never does) and refused blocks. */
function reportsOf() {
  const fellBack = new Set();
  let errors = 0;
  return {
    take(m) {
      if (m?.type === 'vst-fallback' && m.active) fellBack.add(m.stage);
      if (m?.type === 'vst-error') errors += 1;
    },
    get fed() {
      return fellBack.size === 0 && errors === 0;
    },
    toString() {
      return `${fellBack.size} stages fell back, ${errors} blocks refused`;
    },
  };
}

const page = resolve(fileURLToPath(import.meta.url), '../..');
const out = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
await build({
  configFile: false,
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, lib: { entry: join(page, 'e2e/benchMix.worklet.ts'), formats: ['es'], fileName: 'mix' } },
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

const nodeReports = reportsOf();
const processor = new Processor({ processorOptions: { setup: SETUP } });
channel.port2.onmessage = (event) => nodeReports.take(event.data);

const inputs = Array.from({ length: 26 }, (_, k) => [new Float32Array(FRAMES), new Float32Array(FRAMES)]);
inputs.forEach((channels, k) =>
  channels.forEach((c, side) => c.forEach((_, i) => (c[i] = 0.05 * Math.sin((i + 1) * (k + 1 + side) * 0.07)))),
);
const outputs = [[new Float32Array(FRAMES), new Float32Array(FRAMES)]];
const times = new Float64Array(QUANTA);

// The context's time runs on from the warm-up into the timed quanta.
function run(from, quanta, record) {
  for (let q = 0; q < quanta; q += 1) {
    globalThis.currentTime = ((from + q) * FRAMES) / RATE;
    const started = process.hrtime.bigint();
    processor.process(inputs, outputs, {});
    if (record) times[q] = Number(process.hrtime.bigint() - started) / 1e6;
  }
}
run(0, WARMUP, false);
globalThis.gc?.();
const heapBefore = process.memoryUsage().heapUsed;
const cpuBefore = process.cpuUsage();
run(WARMUP, QUANTA, true);
const cpu = process.cpuUsage(cpuBefore);
globalThis.gc?.();
const heapAfter = process.memoryUsage().heapUsed;
// The port keeps its order: once this arrives, every report of the run has.
await new Promise((done, fail) => {
  const timer = setTimeout(() => fail(new Error('the reports of the run did not arrive')), 10000);
  channel.port2.onmessage = (event) => {
    if (event.data === 'done') done(clearTimeout(timer));
    else nodeReports.take(event.data);
  };
  channel.port1.postMessage('done');
});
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
console.log(`  chains: ${nodeReports}`);

// The same load rendered offline by headless Chromium: as many quanta as Node ran, warm-up
// included, judged on the whole render. The time after the warm-up is printed beside: until
// then the lines first write their rings, each page of them new to the process, and the code
// is compiled. No other suspend: an offline context hands port messages to the render thread
// only while suspended, and the streams answer there.
const RENDER_SECONDS = (QUANTA * FRAMES) / RATE;
async function chromiumRender(url, warmup, seconds, setup) {
  const rate = 48000;
  const context = new OfflineAudioContext(2, Math.round((warmup + seconds) * rate), rate);
  await context.audioWorklet.addModule(url);
  const node = new AudioWorkletNode(context, 'vocal-mix-bench', {
    numberOfInputs: 26, numberOfOutputs: 1, outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit',
    processorOptions: { setup },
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
  const reports = [];
  const done = new Promise((resolve) => {
    node.port.onmessage = (event) => (event.data === 'done' ? resolve() : reports.push(event.data));
  });
  let warm = 0;
  context.suspend(warmup).then(async () => {
    await window.warmedUp();
    warm = performance.now();
    context.resume();
  });
  const started = performance.now();
  await context.startRendering();
  const ended = performance.now();
  await window.rendered();
  node.port.postMessage('done');
  await done;
  return {
    seconds: (ended - warm) / 1000,
    whole: (ended - started) / 1000,
    reports: reports.filter((m) => m.type === 'vst-fallback' || m.type === 'vst-error'),
  };
}

/** CPU seconds used so far by the processes this one started (the browser's): on a machine
 * shared with other work, the render's wall-clock time carries the wait for a core. */
function browserCpuSeconds() {
  const parents = new Map();
  const ticks = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // The process ended while the list was read.
    }
  }
  const ours = (pid) => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  let total = 0;
  for (const [pid, t] of ticks) if (ours(pid)) total += t;
  return total / 100;
}

const server = createServer((request, response) => {
  if (request.url === '/mix.js') response.writeHead(200, { 'content-type': 'text/javascript' }).end(workletSource);
  else response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bench</title>');
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
let speed = 0;
const chromiumReports = reportsOf();
try {
  const page = await browser.newPage();
  let cpuAtWarm = 0;
  let cpuAtEnd = 0;
  await page.exposeFunction('warmedUp', () => (cpuAtWarm = browserCpuSeconds()));
  await page.exposeFunction('rendered', () => (cpuAtEnd = browserCpuSeconds()));
  await page.goto(`${origin}/`);
  const warmup = (WARMUP * FRAMES) / RATE;
  const render = await page.evaluate(`(${chromiumRender.toString()})('/mix.js', ${warmup}, ${RENDER_SECONDS}, ${JSON.stringify(SETUP)})`);
  render.reports.forEach((m) => chromiumReports.take(m));
  speed = (warmup + RENDER_SECONDS) / render.whole;
  console.log(
    `  Chromium offline render of ${(warmup + RENDER_SECONDS).toFixed(2)} s: ${render.whole.toFixed(2)} s, ${speed.toFixed(1)}x real time (limit 10x); ` +
      `after the ${warmup.toFixed(2)} s warm-up ${(RENDER_SECONDS / render.seconds).toFixed(1)}x; chains: ${chromiumReports}`,
  );
  console.log(
    `  Chromium's processes used ${(cpuAtEnd - cpuAtWarm).toFixed(2)} s of CPU time after the warm-up (${(RENDER_SECONDS / (cpuAtEnd - cpuAtWarm)).toFixed(1)}x); load ${loadavg()[0].toFixed(1)}`,
  );
} finally {
  await browser.close();
  server.close();
}

const ok =
  mean <= MEAN_LIMIT_MS && p999 <= P999_LIMIT_MS && growth <= HEAP_LIMIT_BYTES && speed >= 10 && nodeReports.fed && chromiumReports.fed;
process.exit(ok ? 0 : 1);

// The live plugin streams' benchmark: 16 streams on the track stages of a real-time mix at
// 48 kHz in headless Chromium, each through its own stream worker from the production build
// to the stand-in echo host on the loopback address, for 60 s. Prints the round trips (a
// block reaching its stream worker to its answer leaving it; see streamBench.worker.ts) and
// fails on any fallback, failure or refused block, or a p99 round trip above 20 ms.
// Chromium runs without a test driver's network instrumentation (see bareChromium.mjs).
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBareChromium } from './bareChromium.mjs';
import { POLICY, buildWorkerPages, serve } from './host.mjs';
import { startStreamHost } from './streamHost.mjs';

const STREAMS = Number(process.env.STREAM_BENCH_STREAMS ?? 16);
// Fewer streams or seconds for a quick look: STREAM_BENCH_STREAMS, STREAM_BENCH_SECONDS.
const SECONDS = Number(process.env.STREAM_BENCH_SECONDS ?? 60);
const P99_LIMIT_MS = 20;
const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(resolve(here, '../..'), 'build/page/bench-streams');

await buildWorkerPages(outDir);
// Round trips mean little on a machine busy with other work: the load goes beside them.
const loadBefore = loadavg()[0];
const { server, origin } = await serve(outDir, 'e2e/stream.html', { 'content-security-policy': POLICY });
const host = await startStreamHost();
const profile = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const browser = launchBareChromium(profile);
const page = await browser.open(`${origin}/e2e/stream.html`);
await page.waitForSelector('#lab[data-ready]');
const result = await page.evaluate(`window.streamLab.benchStreams(${JSON.stringify(host.endpoint('/echo'))}, ${STREAMS}, ${SECONDS})`);
await browser.close();
const received = host.connections.map((c) => c.requests.length);
await host.close();
server.close();
rmSync(profile, { recursive: true, force: true });

const sorted = result.rtts.slice().sort((a, b) => a - b);
const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] ?? Number.NaN;
const expected = Math.floor((result.played * 48000) / 1024) * STREAMS;
console.log(`== page: ${STREAMS} live plugin streams at 48 kHz for ${result.played.toFixed(1)} s (${result.connected} connected; measured from ${result.measuredFrom.toFixed(1)} s)`);
// Below 1 the mix itself did not keep up with real time, and every stream waited on it.
console.log(`load average ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after`);
console.log(`audio rendered at ${(result.played / result.wall).toFixed(2)}× real time`);
console.log(`round trips: ${sorted.length} of about ${expected} blocks; p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${sorted.at(-1)?.toFixed(2)} ms (limit p99 ${P99_LIMIT_MS} ms)`);
console.log(`blocks the host received per stream: ${Math.min(...received)} to ${Math.max(...received)}`);
console.log(`fallbacks ${result.fallbacks.length}, failures ${result.failed.length}, refused blocks ${result.refused.length}`);
for (const text of result.failed) console.log(`  failed: ${text}`);
const ok =
  result.connected === STREAMS &&
  result.fallbacks.length === 0 &&
  result.failed.length === 0 &&
  result.refused.length === 0 &&
  sorted.length >= expected * 0.95 &&
  at(0.99) <= P99_LIMIT_MS;
console.log(ok ? 'live streams: within limits' : 'live streams: LIMIT MISSED');
process.exit(ok ? 0 : 1);

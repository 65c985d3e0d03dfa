// A test page, not part of the product: runs each analysis worker from the production build
// on generated audio and shows the replies as JSON for the browser suite to read.
import {
  startAlignmentWorker,
  startBackingKeyWorker,
  startBeatGridWorker,
  startChordsWorker,
} from '../src/analysis/workers';
import { delayed, drumBars, melody } from '../src/analysis/testing/signals';
import { analysisRunner } from '../src/backing/analysisRun';

const RATE = 22050;
const REPLY_LIMIT_MS = 60_000;

function runJob(start: () => Worker, data: Record<string, unknown>, transfer: Transferable[]): Promise<unknown> {
  const worker = start();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const reply = new Promise<unknown>((resolve) => {
    timer = setTimeout(() => resolve({ timedOut: true }), REPLY_LIMIT_MS);
    worker.onmessage = (event) => resolve(event.data);
    worker.onerror = (event) => resolve({ workerError: event.message });
  });
  worker.postMessage(data, transfer);
  return reply.finally(() => {
    clearTimeout(timer);
    worker.terminate();
  });
}

/** The ends of a runner's runs, in order, once `count` of them have come. */
function runnerEnds(start: () => Worker, timeoutMs: number | null, count: number, runs: [Record<string, unknown>, Transferable[]][]) {
  return new Promise<unknown[]>((resolve) => {
    const ends: unknown[] = [];
    const runner = analysisRunner({
      start,
      timeoutMs,
      read: (reply) => reply,
      onEnd: (result) => {
        ends.push(result);
        // A late extra end would show up here before the page reports.
        if (ends.length === count) setTimeout(() => resolve(ends), 2000);
      },
    });
    for (const [message, transfer] of runs) runner.run(message, transfer);
  });
}

async function main() {
  const beats = drumBars({ bpm: 100, first: 0.3, seconds: 20, rate: RATE });
  const vocal = melody(20, RATE, 9);
  const backing = delayed(vocal, RATE, 1.5);
  for (let i = 0; i < backing.length; i++) backing[i] += beats[i];
  const copy = () => backing.slice();
  const jobs: Record<string, Promise<unknown>> = {
    beatGrid: (() => {
      const samples = copy();
      return runJob(startBeatGridWorker, { samples, sampleRate: RATE, beatsPerBar: 4 }, [samples.buffer]);
    })(),
    chords: (() => {
      const samples = copy();
      const grid = { beatSeconds: 0.6, firstBeat: 0.3, beatsPerBar: 4, firstDownbeat: 0.3 };
      return runJob(startChordsWorker, { samples, sampleRate: RATE, grid, key: null }, [samples.buffer]);
    })(),
    backingKey: (() => {
      const samples = copy();
      return runJob(startBackingKeyWorker, { samples, sampleRate: RATE }, [samples.buffer]);
    })(),
    alignment: (() => {
      const samples = copy();
      const voice = vocal.slice();
      return runJob(startAlignmentWorker, { vocal: voice, backing: samples, sampleRate: RATE }, [voice.buffer, samples.buffer]);
    })(),
    chordsRefused: runJob(startChordsWorker, { samples: new Float32Array(RATE), sampleRate: RATE, grid: { beatSeconds: 0.1, firstBeat: 0, beatsPerBar: 4, firstDownbeat: 0 }, key: null }, []),
    // A run replaced before it answers: only the second run's reply (too short for a tempo) may end it.
    replacedBeat: (() => {
      const samples = copy();
      return runnerEnds(startBeatGridWorker, null, 1, [
        [{ samples, sampleRate: RATE, beatsPerBar: 4 }, [samples.buffer]],
        [{ samples: new Float32Array(10), sampleRate: 1000, beatsPerBar: 4 }, []],
      ]);
    })(),
    // A key run whose time limit passes before the worker answers ends without a result,
    // while an alignment run of the same audio under its own limit still finishes.
    keyTimedOut: (() => {
      const samples = copy();
      return runnerEnds(startBackingKeyWorker, 1, 1, [[{ samples, sampleRate: RATE }, [samples.buffer]]]);
    })(),
    alignmentBesideIt: (() => {
      const samples = copy();
      const voice = vocal.slice();
      return runnerEnds(startAlignmentWorker, 45_000, 1, [[{ vocal: voice, backing: samples, sampleRate: RATE }, [voice.buffer, samples.buffer]]]);
    })(),
    keyRefused: runJob(startBackingKeyWorker, { samples: new Float32Array(10), sampleRate: 4000 }, []),
    alignmentRefused: runJob(startAlignmentWorker, { vocal: new Float32Array(10), backing: new Float32Array(10), sampleRate: 1000 }, []),
  };
  const results: Record<string, unknown> = {};
  for (const [name, job] of Object.entries(jobs)) results[name] = await job;
  const out = document.getElementById('results')!;
  out.textContent = JSON.stringify(results);
  out.dataset.done = 'true';
}

void main();

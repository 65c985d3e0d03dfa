// Seconds per analysis on a synthetic instrumental, one run each: three minutes of 44.1 kHz
// stereo (targets: beat grid 2 s, chords 2 s, key 1 s, alignment 5 s) and ten minutes (within
// half the page's limits: key 15 s, alignment 22 s). Run with `make bench`. The machine is often
// shared, so each analysis also reports the processor seconds it used beside the wall clock.
import { afterAll, bench, describe } from 'vitest';
import { detectBeatGrid } from './beatGrid';
import { detectBackingKey } from './backingKey';
import { detectChords } from './chords';
import { estimateAlignment } from './alignment';
import { delayed, drumBars, melody, progression } from './testing/signals';

const RATE = 44100;
const ONCE = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };
/** Processor seconds of every call of each analysis: the bench runner may call one more than once. */
const cpuSeconds = new Map<string, number[]>();

function measured(name: string, analyse: () => unknown): () => void {
  return () => {
    const start = process.cpuUsage();
    analyse();
    const used = process.cpuUsage(start);
    cpuSeconds.set(name, [...(cpuSeconds.get(name) ?? []), (used.user + used.system) / 1e6]);
  };
}

afterAll(() => {
  const lines = [...cpuSeconds].map(([name, seconds]) => `  ${name}: ${seconds.map((s) => s.toFixed(2)).join(', ')} s`);
  console.log(['processor time per analysis:', ...lines].join('\n'));
});

function instrumental(seconds: number): { mono: Float32Array; vocal: Float32Array } {
  const left = drumBars({ bpm: 96.5, first: 0.3, seconds, rate: RATE });
  const chords = progression(
    Array.from({ length: Math.ceil(seconds / 2.487) }, (_, i) => ({ root: [57, 50, 52, 57][i % 4], intervals: [0, 3, 7], seconds: 2.487 })),
    RATE,
  );
  const right = left.map((v, i) => v + (chords[i] ?? 0));
  const mono = left.map((v, i) => 0.5 * (v + right[i]));
  const vocal = delayed(melody(seconds, RATE, 4), RATE, 1.2);
  return { mono, vocal };
}

for (const minutes of [3, 10]) {
  describe(`${minutes}-minute instrumental`, () => {
    const { mono, vocal } = instrumental(minutes * 60);
    const grid = { beatSeconds: 60 / 96.5, firstBeat: 0.3, beatsPerBar: 4, firstDownbeat: 0.3 };
    const name = (analysis: string) => `${minutes} min ${analysis}`;
    bench('beat grid', measured(name('beat grid'), () => detectBeatGrid(mono, RATE)), ONCE);
    bench('chords', measured(name('chords'), () => detectChords(mono, RATE, grid, null)), ONCE);
    bench('key', measured(name('key'), () => detectBackingKey(mono, RATE)), ONCE);
    bench('alignment', measured(name('alignment'), () => estimateAlignment(vocal, mono, RATE)), ONCE);
  });
}

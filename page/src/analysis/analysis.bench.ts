// Seconds per analysis on a synthetic instrumental, one run each: three minutes of 44.1 kHz
// stereo (targets: beat grid 2 s, chords 2 s, key 1 s, alignment 5 s) and ten minutes (within
// half the page's limits: key 15 s, alignment 22 s). Run with `make bench`.
import { bench, describe } from 'vitest';
import { detectBeatGrid } from './beatGrid';
import { detectBackingKey } from './backingKey';
import { detectChords } from './chords';
import { estimateAlignment } from './alignment';
import { delayed, drumBars, melody, progression } from './testing/signals';

const RATE = 44100;
const ONCE = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };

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
    bench('beat grid', () => void detectBeatGrid(mono, RATE), ONCE);
    bench('chords', () => void detectChords(mono, RATE, grid, null), ONCE);
    bench('key', () => void detectBackingKey(mono, RATE), ONCE);
    bench('alignment', () => void estimateAlignment(vocal, mono, RATE), ONCE);
  });
}

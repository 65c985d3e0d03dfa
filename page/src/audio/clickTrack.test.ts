import { describe, expect, it } from 'vitest';
import { CLICK_RATE, renderClickTrack } from './clickTrack';

interface Click {
  seconds: number;
  hz: number;
  /** Root-mean-square over the burst, relative to a bar click's. */
  level: number;
}

const BURST = 256;

function goertzel(samples: Float32Array, from: number, hz: number): number {
  const w = (2 * Math.PI * hz) / CLICK_RATE;
  let re = 0;
  let im = 0;
  for (let k = 0; k < BURST && from + k < samples.length; k += 1) {
    re += samples[from + k] * Math.cos(w * k);
    im -= samples[from + k] * Math.sin(w * k);
  }
  return Math.hypot(re, im);
}

// A single full bar click, for the levels to be read against.
const BAR_RMS = rms(renderClickTrack(1, 60, 0, 4), 0);

function rms(samples: Float32Array, from: number): number {
  let sum = 0;
  for (let k = 0; k < BURST && from + k < samples.length; k += 1) sum += samples[from + k] ** 2;
  return Math.sqrt(sum / BURST);
}

/** The clicks as heard: each burst starts one sample before its first non-zero sample. */
function clicks(samples: Float32Array): Click[] {
  const found: Click[] = [];
  let i = 0;
  while (i < samples.length) {
    if (samples[i] === 0) {
      i += 1;
      continue;
    }
    const start = i - 1;
    const hz = goertzel(samples, start, 1500) > goertzel(samples, start, 1000) ? 1500 : 1000;
    found.push({ seconds: start / CLICK_RATE, hz, level: rms(samples, start) / BAR_RMS });
    i = start + BURST;
  }
  return found;
}

const summary = (list: Click[]) => list.map((c) => [c.seconds, c.hz, Math.round(c.level * 100) / 100]);

describe('renderClickTrack', () => {
  it.each([
    {
      name: '4/4 at 120 BPM: quarters, 1,500 Hz at full level on each bar, 1,000 Hz at 0.7 between',
      duration: 4,
      phase: 0,
      meter: { numerator: 4, denominator: 4 },
      want: [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5].map((s) => [s, s % 2 === 0 ? 1500 : 1000, s % 2 === 0 ? 1 : 0.7]),
    },
    {
      name: '6/8 at 120 BPM: eighths, the bar strong, the fourth pulse medium, the others soft',
      duration: 1.5,
      phase: 0,
      meter: { numerator: 6, denominator: 8 },
      want: [
        [0, 1500, 1],
        [0.25, 1000, 0.36],
        [0.5, 1000, 0.36],
        [0.75, 1000, 0.7],
        [1, 1000, 0.36],
        [1.25, 1000, 0.36],
      ],
    },
    {
      name: 'bar one at 1.3 s: the last two pulses of the bar before it come first',
      duration: 2,
      phase: 1.3,
      meter: 4,
      want: [
        [0.3, 1000, 0.7],
        [0.8, 1000, 0.7],
        [1.3, 1500, 1],
        [1.8, 1000, 0.7],
      ],
    },
  ])('$name', ({ duration, phase, meter, want }) => {
    const samples = renderClickTrack(duration, 120, phase, meter);
    expect(samples.length).toBe(duration * CLICK_RATE);
    expect(summary(clicks(samples))).toEqual(want);
  });

  it('short bars move every later bar earlier', () => {
    const meter = { meter: { numerator: 4, denominator: 4 }, shortBars: [{ bar: 1, numerator: 2, denominator: 4 }] };
    const bars = clicks(renderClickTrack(3, 120, 0, meter)).filter((c) => c.hz === 1500);
    expect(bars.map((c) => c.seconds)).toEqual([0, 1]);
  });

  it.each([
    ['a bpm of 0', 0, 0],
    ['a negative bpm', -120, 0],
    ['a non-finite phase', 120, Number.NaN],
  ])('%s gives silence of the song length', (_, bpm, phase) => {
    const samples = renderClickTrack(2.5, bpm, phase);
    expect(samples.length).toBe(20000);
    expect(samples.every((v) => v === 0)).toBe(true);
  });

  it.each([
    ['zero', 0],
    ['negative', -1],
    ['infinite', Number.POSITIVE_INFINITY],
  ])('a %s length gives an empty buffer', (_, duration) => {
    expect(renderClickTrack(duration, 120, 0).length).toBe(0);
  });

  it('pulses 10 ms apart add where their clicks overlap', () => {
    const everyBar = { numerator: 1, denominator: 4 };
    // 6,000 BPM puts bars 10 ms apart; at 1 BPM the song holds one bar only.
    const both = renderClickTrack(0.015, 6000, 0, everyBar);
    const first = renderClickTrack(0.015, 1, 0, everyBar);
    const second = renderClickTrack(0.015, 1, 0.01, everyBar);
    expect(both.length).toBe(120);
    both.forEach((v, i) => expect(v).toBeCloseTo(first[i] + second[i], 6));
    expect(second[100]).not.toBe(0);
    expect(first[100]).not.toBe(0);
  });

  it('a click near the end is cut at the buffer end; a pulse before 0 does not sound', () => {
    const samples = renderClickTrack(1, 120, 0.49, 4);
    // pulses at −0.01 s (not listed), 0.49 s and 0.99 s (80 samples left)
    expect(summary(clicks(samples)).map(([s]) => s)).toEqual([0.49, 0.99]);
    expect(samples.subarray(0, 0.49 * CLICK_RATE).every((v) => v === 0)).toBe(true);
    expect(samples[7999]).not.toBe(0);
  });
});

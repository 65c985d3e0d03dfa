import { describe, expect, it } from 'vitest';
import {
  type DecodedAudio,
  gainAndPad,
  loopSlice,
  mergedWaveformPeaks,
  offsetCopy,
  offsetCopyPlan,
  peakLevel,
  reuseBackingWaveform,
  sliceToRange,
  waveformPeaks,
  backingWaveform,
} from './audioBuffers';

function decoded(channels: Float32Array[], sampleRate = 10): DecodedAudio {
  const length = channels[0]?.length ?? 0;
  return {
    numberOfChannels: channels.length,
    length,
    sampleRate,
    duration: length / sampleRate,
    getChannelData: (c) => channels[c],
  };
}
const maker = {
  createBuffer: (count: number, length: number, rate: number) =>
    decoded(Array.from({ length: count }, () => new Float32Array(length)), rate),
};
const ramp = (n: number, from = 1) => Float32Array.from({ length: n }, (_, i) => from + i);

describe('waveformPeaks', () => {
  it.each([
    ['10 samples at 1,200 buckets', 10, 1200, 10],
    ['a long signal at 5,000 buckets', 100_000, 5000, 2400],
    ['a count of 0', 100, 0, 1],
    ['a count that is not a number', 100, Number.NaN, 1],
    ['a fractional count', 100, 7.9, 7],
    ['no samples', 0, 10, 0],
  ])('%s gives %#', (_name, samples, buckets, count) => {
    expect(waveformPeaks(new Float32Array(samples), buckets)).toHaveLength(count);
  });

  it('keeps min at 0 for positive samples and reads NaN as 0', () => {
    expect(waveformPeaks([0.5, 0.2, Number.NaN, -0.25, Infinity, 0.1], 3)).toEqual([
      { min: 0, max: 0.5 },
      { min: -0.25, max: 0 },
      { min: 0, max: 0.1 },
    ]);
  });

  it('merges channels over the longest list, missing buckets counting 0', () => {
    expect(mergedWaveformPeaks([[0.2, -0.4, 0.6], [-0.8]], 3)).toEqual([
      { min: -0.8, max: 0.2 },
      { min: -0.4, max: 0 },
      { min: 0, max: 0.6 },
    ]);
  });
});

describe('placing and cutting audio', () => {
  it.each([
    ['−2 s skips the source start', -2, { sourceStart: 96_000, destinationStart: 0, count: 144_000 }],
    ['+2 s writes later', 2, { sourceStart: 0, destinationStart: 96_000, count: 144_000 }],
    ['past the destination end', 6, { sourceStart: 0, destinationStart: 288_000, count: 0 }],
    ['past the source end', -6, { sourceStart: 288_000, destinationStart: 0, count: 0 }],
  ])('offsetCopyPlan at 48 kHz: %s', (_name, offset, plan) => {
    expect(offsetCopyPlan(240_000, 240_000, 48_000, offset)).toEqual(plan);
  });

  it('offsetCopy lays the source against the reference, padded with silence', () => {
    const out = offsetCopy(maker, decoded([ramp(4), ramp(4, 10)]), decoded([new Float32Array(6)]), 0.3);
    expect(out.numberOfChannels).toBe(2);
    expect(Array.from(out.getChannelData(0))).toEqual([0, 0, 0, 1, 2, 3]);
    expect(Array.from(out.getChannelData(1))).toEqual([0, 0, 0, 10, 11, 12]);
    expect(peakLevel(decoded([Float32Array.of(0.1, -0.7), Float32Array.of(0.5, 0)]))).toBeCloseTo(0.7, 6);
    expect(peakLevel(decoded([new Float32Array(3)]))).toBe(0);
  });

  it('gainAndPad truncates or pads', () => {
    expect(gainAndPad([[1, 2, 3]], 2, 2).map((c) => Array.from(c))).toEqual([[2, 4]]);
    expect(gainAndPad([[1, 2]], 0.5, 4).map((c) => Array.from(c))).toEqual([[0.5, 1, 0, 0]]);
  });

  it('sliceToRange cuts to the range and gives empty channels past the end', () => {
    const channels = [ramp(10)];
    expect(sliceToRange(channels, 10, null)[0]).toBe(channels[0]);
    expect(Array.from(sliceToRange(channels, 10, { startSeconds: 0.2, endSeconds: 0.5 })[0])).toEqual([3, 4, 5]);
    expect(sliceToRange(channels, 10, { startSeconds: 2, endSeconds: 3 })[0]).toHaveLength(0);
  });
});

describe('backing waveform reuse', () => {
  const bytes = new ArrayBuffer(8);
  const record = backingWaveform('lead-1', bytes, decoded([ramp(20)], 10));

  it('reuses the peaks for the same lead and the same byte buffer, at the current offset', () => {
    expect(record.durationSeconds).toBe(2);
    expect(reuseBackingWaveform(record, 'lead-1', bytes, 1.5)).toEqual({ peaks: record.peaks, durationSeconds: 2, offsetSeconds: 1.5 });
  });

  it.each([
    ['an equal copy of the bytes', 'lead-1', bytes.slice(0)],
    ['another lead recording', 'lead-2', bytes],
    ['no lead recording', null, bytes],
  ])('gives nothing for %s', (_name, assetId, current) => {
    expect(reuseBackingWaveform(record, assetId, current, 0)).toBeNull();
  });
});

describe('loopSlice', () => {
  const rate = 48_000;
  const ones = new Float32Array(rate * 2).fill(1);
  // The gain reaches 1 once a sample is a whole fade length from the start.
  const fadeEnd = (out: Float32Array) => out.findIndex((v) => v === 1) / rate;

  it.each([
    ['a 10 ms range fades over r / 8', 0.01, 0.00125],
    ['a 1 s range fades over 2 ms', 1, 0.002],
  ])('%s', (_name, r, fade) => {
    const out = loopSlice(ones, rate, { startSeconds: 0.5, endSeconds: 0.5 + r });
    expect(out).toHaveLength(Math.ceil(r * rate));
    expect(out[0]).toBe(0);
    expect(out[out.length - 1]).toBe(0);
    expect(fadeEnd(out)).toBeCloseTo(fade, 6);
  });

  it('interpolates between samples and reads past the end as silence', () => {
    const out = loopSlice([0, 1, 2, 3], 4, { startSeconds: 0.125, endSeconds: 1.125 });
    expect(out).toHaveLength(4);
    // The middle samples sit half-way between source samples; the fade is 2 ms, under one sample.
    expect(Array.from(out.slice(1, 3))).toEqual([1.5, 2.5]);
  });
});

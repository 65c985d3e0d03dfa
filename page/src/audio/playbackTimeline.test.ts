import { describe, expect, it } from 'vitest';
import type { DecodedAudio } from '../roll/audioBuffers';
import { loopOffset, loopSliceBuffer, mixCeiling, mixLevels, padBuffer, playheadPosition, previewFades } from './playbackTimeline';

const maker = {
  createBuffer(channels: number, length: number, sampleRate: number): DecodedAudio {
    const data = Array.from({ length: channels }, () => new Float32Array(length));
    return { numberOfChannels: channels, length, sampleRate, duration: length / sampleRate, getChannelData: (c) => data[c] };
  },
};

function bufferOf(channels: number[][], sampleRate = 1000): DecodedAudio {
  const b = maker.createBuffer(channels.length, channels[0].length, sampleRate);
  channels.forEach((c, i) => b.getChannelData(i).set(c));
  return b;
}

describe('padBuffer', () => {
  it('copies every channel to the start of a buffer of the song length', () => {
    const padded = padBuffer(maker, bufferOf([[1, 2], [3, 4]]), 0.0041);
    expect(padded.length).toBe(5);
    expect([...padded.getChannelData(1)]).toEqual([3, 4, 0, 0, 0]);
  });

  it.each([
    ['already as long', 0.002],
    ['a zero length', 0],
    ['no length', Number.NaN],
  ])('keeps the buffer itself for %s', (_, duration) => {
    const buffer = bufferOf([[1, 2]]);
    expect(padBuffer(maker, buffer, duration)).toBe(buffer);
  });
});

describe('positions', () => {
  const loop = { startSeconds: 2, endSeconds: 4 };
  it.each([
    ['inside the loop', 3.5, 1.5],
    ['at its end', 4, 0],
    ['two passes later', 8.25, 0.25],
    ['before it', 1, 1],
  ])('loopOffset %s', (_, position, want) => {
    expect(loopOffset(position, loop)).toBeCloseTo(want, 12);
  });

  it.each([
    ['runs at the speed', 1, 2, 0.5, null, 100, 2],
    ['never goes back before the offset', 1, -3, 1, null, 100, 1],
    ['wraps at the loop end', 3, 1.5, 1, loop, 100, 2.5],
    ['stops at the cap', 1, 10, 1, null, 5, 5],
    ['wraps a slowed loop', 3.5, 2, 0.5, loop, 100, 2.5],
  ] as const)('playheadPosition %s', (_, offset, elapsed, speed, range, cap, want) => {
    expect(playheadPosition(offset, elapsed, speed, range, cap)).toBeCloseTo(want, 12);
  });
});

describe('loopSliceBuffer', () => {
  it('a 0.05 s loop keeps every channel and fades each seam over an eighth of its length at most', () => {
    const rate = 48000;
    const ones = new Array(rate).fill(1);
    const slice = loopSliceBuffer(maker, bufferOf([ones, ones.map(() => -1)], rate), { startSeconds: 0.5, endSeconds: 0.55 });
    expect(slice.numberOfChannels).toBe(2);
    expect(slice.length).toBe(2400);
    const left = slice.getChannelData(0);
    expect(left[0]).toBe(0);
    expect(left[96]).toBeCloseTo(1, 6); // 2 ms in: full level
    expect(left[48]).toBeCloseTo(0.5, 2); // half-way up the fade
    expect(left[2399]).toBeCloseTo(0, 6);
    expect(slice.getChannelData(1)[1200]).toBeCloseTo(-1, 6);
  });
});

describe('previewFades', () => {
  it.each([
    ['a long audition fades over 8 ms', 1, 1, { fadeInEnd: 0.008, fadeOutStart: 0.992, end: 1 }],
    ['one under 24 ms fades over a third each', 0.012, 1, { fadeInEnd: 0.004, fadeOutStart: 0.004, end: 0.012 }],
    ['half speed lasts twice as long', 1, 0.5, { fadeInEnd: 0.008, fadeOutStart: 1.992, end: 2 }],
  ])('%s', (_, length, speed, want) => {
    const got = previewFades(length, speed);
    for (const key of ['fadeInEnd', 'fadeOutStart', 'end'] as const) expect(got[key]).toBeCloseTo(want[key], 12);
  });
});

describe('headroom', () => {
  it.each([
    ['metronome off', false, 1, 0.98],
    ['on at the default level', true, undefined, 0.88],
    ['on at full level', true, 1, 0.73],
  ])('mixCeiling with the %s', (_, on, level, want) => {
    expect(mixCeiling(on, level)).toBeCloseTo(want, 12);
  });

  const base = { originalPeak: 1, correctedPeak: null, vocalLevel: 1, backingLevel: 1, backingPeak: 0.9, voices: [], ceiling: 0.88 };
  it.each([
    ['a full lead and a 0.9 instrumental under 0.88 scale by 0.88 / 1.9', base, 0.88 / 1.9],
    ['a mix under the ceiling is left alone', { ...base, vocalLevel: 0.5, backingPeak: null }, 1],
    ['an unmeasured original counts as full scale', { ...base, originalPeak: null, backingPeak: null, ceiling: 0.5 }, 0.5],
    ['a louder corrected render counts', { ...base, originalPeak: 0.2, correctedPeak: 0.8, backingPeak: null, ceiling: 0.4 }, 0.5],
    [
      'harmony voices follow the lead level, singers do not',
      { ...base, vocalLevel: 0.5, backingPeak: null, ceiling: 1, voices: [{ peak: 1, gain: 1, vocal: false }, { peak: 0.5, gain: 2, vocal: true }] },
      1 / 2,
    ],
  ])('mixLevels: %s', (_, inputs, scale) => {
    const [lead, backing, got] = mixLevels(inputs);
    expect(got).toBeCloseTo(scale, 12);
    expect(lead).toBeCloseTo(inputs.vocalLevel * scale, 12);
    expect(backing).toBeCloseTo(inputs.backingLevel * scale, 12);
  });
});

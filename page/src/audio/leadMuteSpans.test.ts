// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { applyLeadMute, leadMuteGain, leadMuteSpans, muteWaveformPeaks, type TimeSpan } from './leadMuteSpans';
import { equalPowerPan } from './panLaw';

const note = (startSeconds: number, endSeconds: number) => ({ startSeconds, endSeconds });
const rounded = (spans: TimeSpan[]) => spans.map((s) => [Number(s.start.toFixed(6)), Number(s.end.toFixed(6))]);

describe('leadMuteSpans', () => {
  const chorus = [{ id: 'chorus', seconds: 10 }];
  it.each([
    {
      name: 'a muted first section and its gaps merge up to the kept note\'s lead-in',
      notes: [note(2, 4), note(12, 13)],
      markers: chorus,
      off: ['song-start'],
      expected: [[0, 11.55]],
    },
    {
      name: 'a note starting within 0.15 s before a marker belongs to its section',
      notes: [note(2, 4), note(9.9, 13)],
      markers: chorus,
      off: ['song-start'],
      expected: [[0, 9.45]],
    },
    {
      name: 'a kept note between muted ones keeps half the gap on each side',
      notes: [note(0.5, 0.9), note(1, 2), note(2.1, 2.5)],
      markers: [
        { id: 'a', seconds: 0 },
        { id: 'b', seconds: 0.95 },
        { id: 'c', seconds: 2.05 },
      ],
      off: ['a', 'c'],
      songEnd: 3,
      expected: [
        [0, 0.95],
        [2.05, 3],
      ],
    },
    {
      name: 'touching off sections join, and the last one runs to the song end',
      notes: [],
      markers: [
        { id: 'blip', seconds: 5 },
        { id: 'outro', seconds: 5.02 },
      ],
      off: ['blip', 'outro'],
      songEnd: 8,
      expected: [[5, 8]],
    },
    {
      name: 'a lone off blip of 20 ms is dropped',
      notes: [],
      markers: [
        { id: 'blip', seconds: 5 },
        { id: 'outro', seconds: 5.02 },
      ],
      off: ['blip'],
      songEnd: 8,
      expected: [],
    },
    { name: 'no off sections: no spans', notes: [note(2, 4)], markers: chorus, off: [], expected: [] },
    {
      name: 'notes of no length are ignored; spans stay within the song',
      notes: [note(3, 3), note(12, 11)],
      markers: chorus,
      off: ['chorus'],
      songEnd: 20,
      expected: [[10, 20]],
    },
  ])('$name', ({ notes, markers, off, songEnd, expected }) => {
    expect(rounded(leadMuteSpans(notes, markers, off, songEnd))).toEqual(expected);
  });
});

describe('applying the spans', () => {
  const span = [{ start: 1, end: 2 }];
  it.each([
    { t: 0.99, gain: 1 },
    { t: 1, gain: 1 },
    { t: 1.0075, gain: 0.5 },
    { t: 1.015, gain: 0 },
    { t: 1.5, gain: 0 },
    { t: 1.9925, gain: 0.5 },
    { t: 2, gain: 1 },
  ])('gain $gain at $t s', ({ t, gain }) => {
    expect(leadMuteGain(span, t)).toBeCloseTo(gain, 6);
  });

  it('a span shorter than two fades ramps over half its length', () => {
    expect(leadMuteGain([{ start: 1, end: 1.02 }], 1.005)).toBeCloseTo(0.5, 6);
    expect(leadMuteGain([{ start: 1, end: 1.02 }], 1.01)).toBe(0);
  });

  it('the export copy is muted inside the span and untouched outside', () => {
    const rate = 1000;
    const input = [new Float32Array(3000).fill(0.5), new Float32Array(3000).fill(-0.5)];
    const [left, right] = applyLeadMute(input, rate, span);
    expect(input[0][1500]).toBe(0.5);
    expect([left[999], left[1000], left[1500], left[2000]]).toEqual([0.5, 0.5, 0, 0.5]);
    expect(right[1500]).toBe(-0);
    expect(right[1007]).toBeCloseTo(-0.5 * leadMuteGain(span, 1.007), 6);
  });

  it('waveform buckets under a span shrink by their loudest probe; others stay the same objects', () => {
    const peaks = Array.from({ length: 4 }, () => ({ min: -1, max: 1 }));
    const shown = muteWaveformPeaks(peaks, 4, [{ start: 1, end: 2.5 }]);
    expect(shown[0]).toBe(peaks[0]);
    expect(shown[1]).toEqual({ min: -0, max: 0 });
    // Bucket 2..3 s: the probe at 2.5 s sits on the span's edge, at full level.
    expect(shown[2]).toBe(peaks[2]);
    expect(shown[3]).toBe(peaks[3]);
    expect(muteWaveformPeaks(peaks, 0, [{ start: 1, end: 2 }])).toBe(peaks);
  });
});

describe('equalPowerPan', () => {
  it.each([
    { pan: -1, left: 1, right: 0 },
    { pan: -5, left: 1, right: 0 },
    { pan: 0, left: Math.SQRT1_2, right: Math.SQRT1_2 },
    { pan: 1, left: 0, right: 1 },
  ])('pan $pan', ({ pan, left, right }) => {
    const samples = Float32Array.of(0.5, -0.25);
    const [l, r] = equalPowerPan(samples, pan);
    expect(l[0]).toBeCloseTo(0.5 * left, 6);
    expect(r[1]).toBeCloseTo(-0.25 * right, 6);
    if (right === 0) {
      expect(Array.from(l)).toEqual([0.5, -0.25]);
      expect(Array.from(r).every((v) => v === 0)).toBe(true);
    }
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  type AlignmentChroma,
  type OnsetProfile,
  estimateAlignment,
  estimateRhythmPhase,
  matchChroma,
  onsetProfile,
  wrapPhase,
} from './alignment';
import { normalise } from './spectral';
import { ANALYSIS, delayed, melody, seededRandom, silence } from './testing/signals';
import { errorSaying } from '../testing/sentences';

const RATE = 16000;

/** Frames of random mean-free unit chroma, so exactly one lag lines two copies up. */
function randomChroma(frames: number, seed: number): Float64Array[] {
  const random = seededRandom(seed);
  return Array.from({ length: frames }, () => {
    const v = Float64Array.from({ length: 12 }, () => random() - 0.5);
    return normalise(v);
  });
}

/** The backing's frames are the vocal's delayed by `delayFrames` (earlier frames unrelated). */
function delayedPair(frames: number, delayFrames: number, holdFrames = 1): [AlignmentChroma, AlignmentChroma] {
  const source = randomChroma(frames + delayFrames, 5).map((_, i, all) => all[i - (i % holdFrames)]);
  const vocal = source.slice(delayFrames);
  const backing = source.slice(0, frames);
  const active = () => new Array(frames).fill(true);
  return [
    { frames: vocal, active: active() },
    { frames: backing, active: active() },
  ];
}


describe('matchChroma', ANALYSIS, () => {
  it('finds a 1.5 s delay of the instrumental as offset -1.5', () => {
    const result = matchChroma(...delayedPair(2000, 75));
    expect(result).toMatchObject({ offset: -1.5, reason: 'matched', reliable: true, agreement: 1 });
    expect(result.sections.map((s) => s.offset)).toEqual([-1.5, -1.5, -1.5, -1.5]);
    expect(result.uncertainty).toBeLessThanOrEqual(0.16);
  });

  it('searches 40 s recordings (1,988 frames) only to 497 lags, so a 10 s delay lands on the boundary', () => {
    // Chords held for 0.4 s still overlap at 9.94 s, the nearest lag the search reaches.
    const result = matchChroma(...delayedPair(1988, 500, 20));
    expect(result).toMatchObject({ reason: 'boundary', reliable: false, offset: -9.94 });
  });

  it.each([
    { name: 'fewer than 600 frames', frames: 599, activeFrames: 599, reason: 'short' },
    { name: 'under 8 s of active frames', frames: 615, activeFrames: 399, reason: 'silent' },
  ])('answers $reason for $name', ({ frames, activeFrames, reason }) => {
    const [vocal, backing] = delayedPair(frames, 0);
    vocal.active = vocal.active.map((_, i) => i < activeFrames);
    expect(matchChroma(vocal, backing)).toEqual({
      offset: 0,
      reliable: false,
      score: 0,
      margin: 0,
      agreement: 0,
      sections: [],
      uncertainty: 0,
      reason,
    });
  });
});

describe('estimateAlignment', ANALYSIS, () => {
  it('aligns a vocal with its accompaniment delayed by 1.5 s and carries a rhythm estimate', () => {
    const vocal = melody(40, RATE, 9);
    const result = estimateAlignment(vocal, delayed(vocal, RATE, 1.5), RATE);
    expect(result.offset).toBe(-1.5);
    expect(result.reliable).toBe(true);
    expect(result.rhythm).toBeDefined();
  });

  it.each([
    { name: '12.0 s of audio', seconds: 12.0, audible: 12.0, reason: 'short' },
    { name: '12.3 s with under 8 s audible', seconds: 12.3, audible: 7.5, reason: 'silent' },
  ])('answers $reason without rhythm for $name', ({ seconds, audible, reason }) => {
    const vocal = silence(seconds, RATE);
    vocal.set(melody(audible, RATE, 3));
    const result = estimateAlignment(vocal, vocal.slice(), RATE);
    expect(result.reason).toBe(reason);
    expect(result).not.toHaveProperty('rhythm');
  });

  it.each([
    { name: 'a rate under 8 kHz', run: () => estimateAlignment(silence(1, 7999), silence(1, 7999), 7999), message: 'Audio is outside alignment limits.' },
    { name: 'a rate over 192 kHz', run: () => estimateAlignment(new Float32Array(10), new Float32Array(10), 192001), message: 'Audio is outside alignment limits.' },
    { name: 'a backing over 601 s', run: () => estimateAlignment(silence(1, 8000), new Float32Array(601 * 8000 + 1), 8000), message: 'Audio is outside alignment limits.' },
    { name: 'a vocal sample that is not finite', run: () => estimateAlignment(Float32Array.from([0, NaN]), silence(1, 8000), 8000), message: 'Audio contains invalid samples.' },
    { name: 'an onset profile at an unsupported rate', run: () => onsetProfile(silence(1, 8000), 4000), message: 'Unsupported analysis rate.' },
    { name: 'an onset profile of invalid audio', run: () => onsetProfile(Float32Array.from([Infinity]), 8000), message: 'Invalid audio.' },
  ])('refuses $name', ({ run, message }) => {
    expect(run).toThrow(errorSaying(message));
  });
});

describe('rhythm phase', () => {
  it('wraps 0.24 s in a 0.25 s period to -0.01 s', () => {
    expect(wrapPhase(0.24, 0.25)).toBeCloseTo(-0.01, 12);
    expect(wrapPhase(-0.125, 0.25)).toBeCloseTo(-0.125, 12);
    expect(wrapPhase(0.125, 0.25)).toBeCloseTo(-0.125, 12);
  });

  /** Pulses every eighth note at 120 BPM (every 0.25 s = 12.5 frames), optionally later by `lateFrames`. */
  function pulses(frames: number, lateFrames: number, phraseStarts: number[]): OnsetProfile {
    const onsets = new Float64Array(frames);
    for (let t = lateFrames; t < frames; t += 12.5) onsets[Math.round(t)] = 1;
    const phrases = new Float64Array(frames);
    for (const start of phraseStarts) phrases[start] = 1;
    return { onsets, phrases, phraseCount: phraseStarts.length };
  }

  it('measures a vocal 40 ms late against the pulse and reports phrases when it has seven entrances', () => {
    const starts = [0, 1, 2, 3, 4, 5, 6].map((i) => 2 + i * 250);
    const backing = pulses(2000, 0, []);
    const vocal = pulses(2000, 2, starts);
    const rhythm = estimateRhythmPhase(vocal, backing, 120);
    expect(rhythm.period).toBe(0.25);
    expect(rhythm.phase).toBeCloseTo(0.04, 2);
    expect(rhythm.phraseCount).toBe(7);
    expect(rhythm.reason).toBe('phrases');
    expect(rhythm.reliable).toBe(false);
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { detectBeatGrid, detectDownbeat, estimateTempo, refineBeatPhase } from './beatGrid';
import { blockMeanResample } from './spectral';
import { ANALYSIS, clickTrack, drumBars, silence } from './testing/signals';

const RATE = 44100;
const DEFAULT_GRID = { bpm: 120, phase: 0, confidence: 0, reliable: false };

describe('detectBeatGrid tempo and phase', ANALYSIS, () => {
  // The comb interpolates the envelope linearly, which favours whole-slot lags: 96.5 BPM
  // (62.18 slots) is read near the 62-slot tempo 96.8, while whole-slot tempi come out exact.
  it.each([
    { bpm: 120, first: 0.1 },
    { bpm: 100, first: 0.43 },
  ])('reads a $bpm BPM click track starting at $first s', ({ bpm, first }) => {
    const grid = detectBeatGrid(clickTrack(bpm, first, 30, RATE), RATE);
    expect(Math.abs(grid.bpm - bpm)).toBeLessThanOrEqual(0.1);
    expect(Math.abs(grid.phase - first)).toBeLessThanOrEqual(0.005);
    expect(grid.reliable).toBe(true);
  });

  it('reads a 96.5 BPM click track within the comb\'s whole-slot pull', () => {
    const grid = detectBeatGrid(clickTrack(96.5, 0.25, 30, RATE), RATE);
    expect(Math.abs(grid.bpm - 96.5)).toBeLessThanOrEqual(0.35);
  });

  it.each([
    { name: '11.9 s of music', samples: () => clickTrack(120, 0.1, 11.9, RATE) },
    { name: 'a silent instrumental', samples: () => silence(20, RATE) },
  ])('answers the default grid without downbeat for $name', ({ samples }) => {
    expect(detectBeatGrid(samples(), RATE)).toEqual(DEFAULT_GRID);
  });

  it('analyses 12.1 s of music', () => {
    const grid = detectBeatGrid(clickTrack(120, 0.1, 12.1, RATE), RATE);
    expect(grid.confidence).toBeGreaterThan(0.12);
    expect(grid.bpm).toBe(120);
  });

  it('resolves two tempi with exactly equal comb scores to the slower one', () => {
    // Slots of 2^-7 s keep the lags whole: onsets 80 slots apart (96 BPM), then 64 (120 BPM).
    const envelope = new Float64Array(2000);
    envelope[1000] = envelope[1080] = envelope[1144] = 1;
    expect(estimateTempo(envelope, 1 / 128).bpm).toBe(96);
  });

  // Two onsets 60 slots apart (100 BPM at 10 ms) and a lone one far from both: the comb's
  // score is 1 / (2 + lone²), the pair's product over the envelope's energy.
  it.each([
    { score: '1 / 8.25', lone: 2.5, confidence: 1 / 8.25, reliable: true },
    { score: '1 / 8.5', lone: Math.sqrt(6.5), confidence: 1 / 8.5, reliable: false },
  ])('a comb score of $score, by the line of 0.12, is reliable: $reliable', ({ lone, confidence, reliable }) => {
    const envelope = new Float64Array(1300);
    envelope[300] = envelope[360] = 1;
    envelope[900] = lone;
    const tempo = estimateTempo(envelope, 0.01);
    expect(tempo.bpm).toBe(100);
    expect(tempo.confidence).toBeCloseTo(confidence, 9);
    expect(tempo.reliable).toBe(reliable);
  });

  it('keeps 120 with confidence 0 when no tempo scores above 0', () => {
    const envelope = new Float64Array(1500);
    envelope[700] = 1;
    expect(estimateTempo(envelope, 0.01)).toEqual(DEFAULT_GRID);
  });

  it.each([
    { bpm: 40, read: 80 },
    { bpm: 240, read: 120 },
  ])('reads a $bpm BPM click track, outside 60..180, at $read BPM on its beats', ({ bpm, read }) => {
    const grid = detectBeatGrid(clickTrack(bpm, 0.1, 24, RATE), RATE);
    expect(grid.bpm).toBe(read);
    expect(Math.abs(grid.phase - 0.1)).toBeLessThanOrEqual(0.005);
  });

  it('reports a best trial just before 0 near the end of the period', () => {
    const signal = blockMeanResample(clickTrack(120, 0.497, 14, RATE), RATE, 8000);
    const phase = refineBeatPhase(signal, 8000, 120, 0);
    expect(phase).toBeGreaterThan(0.49);
    expect(phase).toBeLessThan(0.5);
  });
});

describe('downbeat', ANALYSIS, () => {
  it.each([
    { bpm: 100, first: 0.3, downbeatIndex: 0 },
    { bpm: 100, first: 0.3, downbeatIndex: 1 },
    { bpm: 100, first: 0.2, downbeatIndex: 2 },
    { bpm: 100, first: 0.5, downbeatIndex: 3 },
  ])('finds the accented bar start at beat $downbeatIndex ($bpm BPM)', ({ bpm, first, downbeatIndex }) => {
    const grid = detectBeatGrid(drumBars({ bpm, first, seconds: 30, rate: RATE, downbeatIndex }), RATE);
    expect(grid.bpm).toBe(bpm);
    expect(grid.downbeat).toBe(downbeatIndex);
    expect(grid.downbeatReliable).toBe(true);
  });

  it('scores three positions with no backbeat term for three beats a bar', () => {
    const samples = drumBars({ bpm: 100, first: 0.3, seconds: 30, rate: RATE, beatsPerBar: 3, downbeatIndex: 1 });
    const estimate = detectDownbeat(samples, RATE, 100, 0.3, 3);
    expect(estimate?.scores).toHaveLength(3);
    expect(estimate?.downbeat).toBe(1);
  });

  it.each([
    { name: '8 kHz audio', samples: () => drumBars({ bpm: 100, first: 0.3, seconds: 30, rate: 8000 }), rate: 8000, beatsPerBar: 4 },
    { name: 'fewer than six bars of whole beats', samples: () => drumBars({ bpm: 60, first: 0.3, seconds: 24, rate: RATE }), rate: RATE, beatsPerBar: 4 },
    { name: 'one beat a bar', samples: () => drumBars({ bpm: 100, first: 0.3, seconds: 30, rate: RATE }), rate: RATE, beatsPerBar: 1 },
    { name: 'thirteen beats a bar', samples: () => drumBars({ bpm: 100, first: 0.3, seconds: 30, rate: RATE }), rate: RATE, beatsPerBar: 13 },
  ])('gives tempo and phase but no downbeat for $name', ({ samples, rate, beatsPerBar }) => {
    const grid = detectBeatGrid(samples(), rate, beatsPerBar);
    expect(grid.confidence).toBeGreaterThan(0);
    expect(grid).not.toHaveProperty('downbeat');
    expect(grid).not.toHaveProperty('downbeatConfidence');
  });
});

import { describe, expect, it } from 'vitest';
import type { AlignmentResult, RhythmEstimate } from '../analysis/alignment';
import type { BeatGrid } from '../analysis/beatGrid';
import { barOneSeconds } from '../roll/meter';
import type { MixState } from '../domain/mixState';
import { alignmentPreview, alignmentSuggestion, describeOffset, keepsAlignmentPreview } from './alignmentSuggestion';
import { DEFAULT_QUANTIZATION, chordGridFor, detectedGridEdit } from './detectedGrid';

const rhythm = (phase: number, extra: Partial<RhythmEstimate> = {}): RhythmEstimate => ({
  reliable: true,
  phase,
  period: 0.25,
  bpm: 120,
  score: 0.5,
  phraseScore: 0.5,
  agreement: 0.75,
  phraseCount: 9,
  uncertainty: 0.01,
  sections: [{}, {}, {}, {}] as RhythmEstimate['sections'],
  reason: 'matched' as RhythmEstimate['reason'],
  ...extra,
});
const result = (extra: Partial<AlignmentResult>): AlignmentResult => ({
  offset: Number.NaN,
  reliable: false,
  score: 0,
  margin: 0,
  agreement: 0.5,
  sections: [{}, {}, {}] as AlignmentResult['sections'],
  uncertainty: 0.02,
  reason: 'ambiguous',
  ...extra,
});

describe('alignment suggestion', () => {
  it.each([
    ['a reliable song match', result({ reliable: true, offset: -1.5, reason: 'matched' }), 0, { offset: -1.5, kind: 'song', sectionCount: 3, phraseCount: 0 }],
    ['a song match past 30 s falls back to the rhythm', result({ reliable: true, offset: 31, rhythm: rhythm(0.05) }), 1, { offset: 1.05, kind: 'rhythm' }],
    ['a rhythm phase 0.05 s ahead', result({ rhythm: rhythm(0.05) }), 1, { offset: 1.05, kind: 'rhythm', sectionCount: 4, phraseCount: 9, agreement: 0.75 }],
    ['a rhythm shift beyond half the period less 20 ms', result({ rhythm: rhythm(0.12) }), 1, null],
    ['an unreliable rhythm', result({ rhythm: rhythm(0.05, { reliable: false }) }), 1, null],
    ['a zero period', result({ rhythm: rhythm(0.05, { period: 0 }) }), 1, null],
    ['a rhythm suggestion past 30 s', result({ rhythm: rhythm(0.1) }), 29.99, null],
    ['no rhythm estimate', result({}), 1, null],
    ['a current offset that is not a number', result({ reliable: true, offset: 1 }), Number.NaN, null],
  ])('%s', (_name, input, offset, expected) => {
    const suggestion = alignmentSuggestion(input, offset);
    if (expected === null) expect(suggestion).toBeNull();
    else expect(suggestion).toMatchObject(expected);
  });

  it('previews only a suggestion at a finite position', () => {
    const input = result({ rhythm: rhythm(0.05) });
    expect(alignmentPreview(input, 1, 12.5)).toEqual({ before: 1, suggestion: 1.05, position: 12.5 });
    expect(alignmentPreview(input, 1, Number.NaN)).toBeNull();
    expect(alignmentPreview(result({}), 1, 12.5)).toBeNull();
  });

  const band = { bytes: new ArrayBuffer(4), fileName: 'band.wav' };
  const heard: MixState = { vocalLevel: 1, backingLevel: 0.15, offset: -1.5, backingName: 'band.wav', backing: band };
  it.each([
    ['a level or a mute', { ...heard, backingLevel: 0.5, vocalMuted: true }, true],
    ['another offset typed', { ...heard, offset: 0.5 }, false],
    ['the instrumental removed', { ...heard, backing: undefined, backingName: null }, false],
    ['another instrumental at the same offset', { ...heard, backing: { ...band } }, false],
  ])('a suggestion being heard outlives %s: %s', (_name, next, kept) => {
    expect(keepsAlignmentPreview(heard, next)).toBe(kept);
  });

  it.each([
    [0, 'start together'],
    [0.0049, 'start together'],
    [-0.0049, 'start together'],
    [0.005, 'instrumental 5 ms later'],
    [-1.2345, 'instrumental 1235 ms earlier'],
    [30, 'instrumental 30000 ms later'],
  ])('describeOffset(%s)', (seconds, text) => expect(describeOffset(seconds)).toBe(text));
});

describe('detected grid', () => {
  const grid = (extra: Partial<BeatGrid> = {}): BeatGrid => ({ bpm: 96.5, phase: 0.412, confidence: 0.8, reliable: true, ...extra });

  it('writes the grid in vocal time, turns alignment on and keeps the other fields', () => {
    const edit = detectedGridEdit(grid(), -1.2, { ...DEFAULT_QUANTIZATION, strength: 0.8 }, 3);
    expect(edit.quantization).toEqual({ enabled: true, bpm: 96.5, phaseSeconds: -0.788, subdivision: 2, strength: 0.8 });
    expect(edit.barOffsetBeats).toBeNull();
    expect(detectedGridEdit(grid(), 0, null, 0).quantization).toEqual({ ...DEFAULT_QUANTIZATION, enabled: true, bpm: 96.5, phaseSeconds: 0.412 });
  });

  it.each([
    ['a reliable downbeat sets bar 1', { downbeat: 2, downbeatReliable: true }, 5, 2],
    ['an unreliable downbeat leaves it', { downbeat: 2, downbeatReliable: false }, 5, null],
  ])('%s', (_name, extra, current, bar) => {
    expect(detectedGridEdit(grid(extra), 0, null, current).barOffsetBeats).toBe(bar);
  });

  it.each([
    ['past +30 s, bar 1 as it was', { phase: 0.6 }, 29.9, 1, 1],
    ['past +30 s with a detected downbeat', { phase: 0.6, downbeat: 3, downbeatReliable: true }, 29.9, 3, 3],
    ['past −30 s', { bpm: 180, phase: 0.01 }, -30.5, 2, 2],
  ])('moves a phase %s into range by whole beats with the grid lines in place', (_name, extra, offset, currentBar, detectedBar) => {
    const g = grid(extra);
    const edit = detectedGridEdit(g, offset, null, currentBar);
    const { phaseSeconds, bpm } = edit.quantization;
    expect(Math.abs(phaseSeconds)).toBeLessThanOrEqual(30);
    const rawPhase = Math.round((g.phase + offset) * 1000) / 1000;
    expect(barOneSeconds(phaseSeconds, bpm, edit.barOffsetBeats!)).toBeCloseTo(barOneSeconds(rawPhase, bpm, detectedBar), 9);
    // The lines are whole beats apart, so the moved phase is a whole number of beats from the old one.
    const beats = (rawPhase - phaseSeconds) / (60 / bpm);
    expect(Math.abs(beats - Math.round(beats))).toBeLessThan(1e-9);
    expect(Math.round(beats)).not.toBe(0);
  });

  it('takes the chord grid from the lead’s phrase timing, else from the detected grid moved by the offset', () => {
    const own = { ...DEFAULT_QUANTIZATION, bpm: 100, phaseSeconds: 0.3 };
    expect(chordGridFor(own, grid(), -1, 3, 2)).toEqual({ beatSeconds: 0.6, firstBeat: 0.3, beatsPerBar: 3, firstDownbeat: 1.5 });
    const detected = chordGridFor(null, grid(), -1.2, 4);
    expect(detected).toMatchObject({ beatSeconds: 60 / 96.5, beatsPerBar: 4 });
    expect(detected!.firstBeat).toBeCloseTo(-0.788, 12);
    expect(detected!.firstDownbeat).toBe(detected!.firstBeat);
    expect(chordGridFor(null, null, 0, 4)).toBeNull();
  });
});

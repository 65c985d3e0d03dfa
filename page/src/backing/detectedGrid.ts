// What the detected beat grid writes into the lead's settings and view: the phrase-timing grid
// on the vocal's timeline, bar 1, and the beat grid that chord detection runs on.
import type { ChordGrid } from '../analysis/chords';
import type { BeatGrid } from '../analysis/beatGrid';
import type { QuantizationSettings } from '../domain/audio';
import { MAX_OFFSET_SECONDS } from './alignmentSuggestion';

export const DEFAULT_QUANTIZATION: QuantizationSettings = Object.freeze({
  enabled: false,
  bpm: 120,
  phaseSeconds: 0,
  subdivision: 2,
  strength: 0.5,
});

export interface DetectedGridEdit {
  quantization: QuantizationSettings;
  /** Bar 1 in beats from the phase; null leaves it as it was. */
  barOffsetBeats: number | null;
}

/**
 * The grid in vocal time, turned on. An instrumental placed near the ends of its offset range
 * can put the phase past the ±30 s the renderer accepts; the phase then moves by whole beats
 * into range and bar 1 by the same count, so every grid line stays where it was.
 */
export function detectedGridEdit(
  grid: BeatGrid,
  offset: number,
  current: QuantizationSettings | null | undefined,
  barOffsetBeats: number,
): DetectedGridEdit {
  const beat = 60 / grid.bpm;
  let phaseSeconds = Math.round((grid.phase + offset) * 1000) / 1000;
  let beats = 0;
  if (phaseSeconds > MAX_OFFSET_SECONDS) beats = Math.ceil((phaseSeconds - MAX_OFFSET_SECONDS) / beat);
  else if (phaseSeconds < -MAX_OFFSET_SECONDS) beats = -Math.ceil((-MAX_OFFSET_SECONDS - phaseSeconds) / beat);
  phaseSeconds -= beats * beat;
  const quantization = { ...(current ?? DEFAULT_QUANTIZATION), enabled: true, bpm: grid.bpm, phaseSeconds };
  const bar = grid.downbeatReliable && grid.downbeat !== undefined ? grid.downbeat : beats !== 0 ? barOffsetBeats : null;
  return { quantization, barOffsetBeats: bar === null ? null : bar + beats };
}

/** The grid chords are detected on: the lead's own phrase-timing grid, else the detected one. */
export function chordGridFor(
  quantization: QuantizationSettings | null | undefined,
  detected: BeatGrid | null,
  offset: number,
  beatsPerBar: number,
  barOffsetBeats = 0,
): ChordGrid | null {
  const bpm = quantization ? quantization.bpm : detected?.bpm;
  const phase = quantization ? quantization.phaseSeconds : detected ? detected.phase + offset : undefined;
  if (bpm === undefined || phase === undefined) return null;
  const beatSeconds = 60 / bpm;
  return { beatSeconds, firstBeat: phase, beatsPerBar, firstDownbeat: phase + barOffsetBeats * beatSeconds };
}

// The piano roll's window onto a vocal: the time span across, the band of semitone lanes down,
// their limits, and the ruler's ticks in plain time or in bars and beats.
import type { NoteOverride, PitchFrame, SungNote } from '../domain/audio';
import { MAX_PITCH_HZ, MIN_PITCH_HZ, hzToMidi } from '../domain/pitch';
import { formatClock } from '../ui/format';
import { type Meter, type MeterSpec, type ShortBar, barsBetween, normalizeMeter } from './meter';
import { curveFrames } from './pitchCurves';

export interface TimeWindow {
  start: number;
  span: number;
}

export interface PitchWindow {
  low: number;
  high: number;
}

export type RulerMode = 'time' | 'beats';

/** The view the host saves with the session, under the piano roll's own key. */
export interface PianoView {
  time: TimeWindow | null;
  pitch: PitchWindow | null;
  original: boolean;
  corrected: boolean;
  ruler: RulerMode;
  meter: Meter;
  shortBars: ShortBar[];
  barOffsetBeats: number;
}

export interface RulerTick {
  seconds: number;
  label: string;
  major: boolean;
  subdivision: boolean;
  title: string;
}

export interface BarBand {
  startSeconds: number;
  endSeconds: number;
}

/** The shortest span shown, unless the whole recording is shorter. */
export const MIN_SPAN_SECONDS = 2;
export const MIN_LANES = 5;
/** The lane band shown before anything was analysed: C3..C5. */
export const EMPTY_PITCH_BOUNDS: PitchWindow = Object.freeze({ low: 48, high: 72 });
export const DEFAULT_PLOT_WIDTH = 900;
const EPSILON = 1e-9;

const clamp = (value: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, value));

export const laneCount = (window: PitchWindow) => window.high - window.low + 1;

export function clampTimeWindow(duration: number, start: number, span: number): TimeWindow {
  const d = Math.max(0.001, duration);
  const clampedSpan = Math.max(Math.min(MIN_SPAN_SECONDS, d), Math.min(d, span));
  return { start: Math.max(0, Math.min(d - clampedSpan, start)), span: clampedSpan };
}

export function zoomTimeWindow(duration: number, window: TimeWindow, factor: number, anchor: number): TimeWindow {
  const span = clampTimeWindow(duration, 0, window.span * factor).span;
  return clampTimeWindow(duration, anchor - span / 2, span);
}

export function centreTimeWindow(duration: number, centre: number, span: number): TimeWindow {
  const clamped = clampTimeWindow(duration, 0, span).span;
  return clampTimeWindow(duration, centre - clamped / 2, clamped);
}

export function timeFromPointer(x: number, left: number, width: number, duration: number): number {
  if (![x, left, width, duration].every(Number.isFinite) || !(width > 0) || !(duration > 0)) return 0;
  return clamp(((x - left) / width) * duration, 0, duration);
}

export function panByPixels(start: number, dx: number, width: number, duration: number, span: number): number {
  return clampTimeWindow(duration, start + (width === 0 ? 0 : (dx / width) * duration), span).start;
}

export function clampPitchWindow(bounds: PitchWindow, low: number, count: number): PitchWindow {
  const n = Math.min(laneCount(bounds), Math.max(MIN_LANES, count));
  const clampedLow = Math.max(bounds.low, Math.min(bounds.high - n + 1, low));
  return { low: clampedLow, high: clampedLow + n - 1 };
}

export function pitchWindowAt(bounds: PitchWindow, low: number, count: number): PitchWindow {
  return clampPitchWindow(bounds, Math.round(low), Math.round(count));
}

export function zoomPitchWindow(
  bounds: PitchWindow,
  window: PitchWindow,
  factor: number,
  centre = (window.low + window.high) / 2,
): PitchWindow {
  const n = Math.min(laneCount(bounds), Math.max(MIN_LANES, Math.round(laneCount(window) * factor)));
  return pitchWindowAt(bounds, centre - (n - 1) / 2, n);
}

export function pitchRows(window: PitchWindow): number[] {
  const rows: number[] = [];
  for (let midi = Math.ceil(window.high); midi >= Math.floor(window.low); midi -= 1) rows.push(midi);
  return rows;
}

export function defaultPitchBounds(
  analysis: { notes: readonly SungNote[] } | null | undefined,
  overrides: readonly NoteOverride[],
  renderFrames: readonly PitchFrame[] = [],
): PitchWindow {
  if (!analysis || analysis.notes.length === 0) return EMPTY_PITCH_BOUNDS;
  const pitches: number[] = [];
  for (const note of analysis.notes) pitches.push(note.measuredMidi, note.suggestedMidi ?? note.measuredMidi);
  for (const override of overrides) if (override.mode === 'target') pitches.push(override.midi);
  for (const frame of curveFrames(renderFrames)) {
    const hz = frame.frequencyHz!;
    if (hz >= MIN_PITCH_HZ && hz <= MAX_PITCH_HZ) pitches.push(hzToMidi(hz));
  }
  let lowest = Infinity;
  let highest = -Infinity;
  for (const pitch of pitches) {
    if (!Number.isFinite(pitch)) continue;
    lowest = Math.min(lowest, pitch);
    highest = Math.max(highest, pitch);
  }
  if (lowest > highest) return EMPTY_PITCH_BOUNDS;
  const low = Math.floor(lowest) - 2;
  return { low, high: Math.max(Math.ceil(highest) + 2, low + 8) };
}

export function timeRulerTicks(start: number, span: number): number[] {
  if (!Number.isFinite(start) || !(span > 0)) return [];
  const step = span <= 4 ? 0.5 : span <= 12 ? 1 : span <= 40 ? 5 : span <= 120 ? 10 : 30;
  const ticks: number[] = [];
  // Multiples are counted as integers so that float steps never drift.
  for (let k = Math.ceil(start / step); k * step < start + span; k += 1) ticks.push(k * step);
  return ticks;
}

export function beatSubdivisions(span: number, bpm: number, plotWidth = DEFAULT_PLOT_WIDTH, denominator = 4): 1 | 2 | 4 {
  if (!(span > 0) || !Number.isFinite(span) || !(bpm > 0) || !Number.isFinite(bpm)) return 1;
  const pixelsPerBeat = (Math.max(1, plotWidth) * (60 / bpm) * (4 / denominator)) / span;
  return pixelsPerBeat >= 240 ? 4 : pixelsPerBeat >= 120 ? 2 : 1;
}

const SUBDIVISION_NAMES = ['', 'e', '&', 'a'];

function usesBeats(mode: RulerMode, bpm: number, origin: number): boolean {
  return mode === 'beats' && bpm > 0 && Number.isFinite(bpm) && Number.isFinite(origin);
}

export function rulerTicks(
  start: number,
  span: number,
  mode: RulerMode,
  bpm: number,
  origin: number,
  spec: MeterSpec,
  plotWidth = DEFAULT_PLOT_WIDTH,
): RulerTick[] {
  if (!usesBeats(mode, bpm, origin)) {
    return timeRulerTicks(start, span).map((seconds) => {
      const label = formatClock(seconds, span <= 4);
      return { seconds, label, major: false, subdivision: false, title: label };
    });
  }
  const q = 60 / bpm;
  const { meter } = normalizeMeter(spec);
  const beatsInView = span / q / (4 / meter.denominator);
  const every =
    beatsInView <= Math.max(4, Math.floor(plotWidth / 60))
      ? 0
      : 2 ** Math.max(0, Math.ceil(Math.log2(beatsInView / (meter.numerator * Math.max(1, plotWidth / 75)))));
  const end = start + span;
  const ticks: RulerTick[] = [];
  for (const bar of barsBetween((start - origin) / q, (end - origin) / q, spec)) {
    const index = bar.bar > 0 ? bar.bar - 1 : bar.bar;
    if (every > 0 && !bar.shortened && !(index >= 0 && index % every === 0)) continue;
    const c = every > 0 ? 1 : beatSubdivisions(span, bpm, plotWidth, bar.meter.denominator);
    const count = every > 0 ? 1 : bar.meter.numerator * c;
    const beatQuarters = 4 / bar.meter.denominator;
    const shortNote = bar.shortened ? ` · ${bar.meter.numerator}/${bar.meter.denominator} short bar` : '';
    for (let r = 0; r < count; r += 1) {
      const seconds = origin + (bar.startQuarter + (r / c) * beatQuarters) * q;
      if (seconds >= end - EPSILON) break;
      if (seconds < start - EPSILON) continue;
      const beat = Math.floor(r / c) + 1;
      const f = Math.round((r / c - Math.floor(r / c)) * 4);
      const label = f === 0 ? `${bar.bar}.${beat}` : SUBDIVISION_NAMES[f];
      const title = (f === 0 ? label : `${bar.bar}.${beat} + ${f}/4 beat`) + shortNote;
      ticks.push({ seconds, label, major: r === 0, subdivision: f !== 0, title });
    }
  }
  return ticks;
}

/** Every other bar's band, for telling bars apart at a glance (beats mode only). */
export function barBands(
  start: number,
  span: number,
  duration: number,
  bpm: number,
  origin: number,
  spec: MeterSpec,
): BarBand[] {
  if (!usesBeats('beats', bpm, origin)) return [];
  const q = 60 / bpm;
  const end = start + span;
  const bands: BarBand[] = [];
  for (const bar of barsBetween((start - origin) / q, (end - origin) / q, spec)) {
    const index = bar.bar > 0 ? bar.bar - 1 : bar.bar;
    if (Math.abs(index) % 2 !== 1) continue;
    const band = {
      startSeconds: Math.max(start, 0, origin + bar.startQuarter * q),
      endSeconds: Math.min(end, duration, origin + bar.endQuarter * q),
    };
    if (band.endSeconds > band.startSeconds) bands.push(band);
  }
  return bands;
}

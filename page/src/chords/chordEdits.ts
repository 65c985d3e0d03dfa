// Edits of the song's chord list. Each returns a new list and leaves its input alone, so that
// the caller can store the result as one undo step or drop it.
import { roundTo } from '../analysis/spectral';
import type { MeterSpec } from '../roll/meter';
import { beatTicks, normalizeMeter, quartersPerBar } from '../roll/meter';
import type { ChordQuality, SongChord } from './chordTheory';

export const MIN_CHORD_SECONDS = 0.1;
/** A split must fall this far inside the chord. */
export const SPLIT_MARGIN_SECONDS = 0.05;
// Times typed or read off the playhead carry binary noise: 1.05 − 1 is a hair above 0.05.
const SPLIT_TOLERANCE = 1e-9;
const TOUCH_TOLERANCE = 1e-6;
const MOVE_TOLERANCE = 1e-9;
const TIME_DECIMALS = 4;

export type ChordEdge = 'start' | 'end';
export type GridKind = 'bar' | 'beat' | 'half';

const withoutConfidence = ({ confidence: _dropped, ...chord }: SongChord): SongChord => chord;

export function shiftChords(chords: readonly SongChord[], seconds: number): SongChord[] {
  if (seconds === 0) return chords.map((chord) => ({ ...chord }));
  return chords.map((chord) => ({
    ...chord,
    start: roundTo(chord.start + seconds, TIME_DECIMALS),
    end: roundTo(chord.end + seconds, TIME_DECIMALS),
  }));
}

export function replaceChord(
  chords: readonly SongChord[],
  index: number,
  { root, quality }: { root: number; quality: ChordQuality },
): SongChord[] {
  return chords.map((chord, i) => (i === index ? withoutConfidence({ ...chord, root, quality }) : chord));
}

export function canSplitAt(chord: SongChord, time: number): boolean {
  const margin = SPLIT_MARGIN_SECONDS + SPLIT_TOLERANCE;
  return time - chord.start > margin && chord.end - time > margin;
}

export function splitChord(chords: readonly SongChord[], index: number, time: number): SongChord[] {
  const chord = chords[index];
  if (!chord || !canSplitAt(chord, time)) return chords.slice();
  return [...chords.slice(0, index), { ...chord, end: time }, { ...chord, start: time }, ...chords.slice(index + 1)];
}

export function joinChords(chords: readonly SongChord[], index: number): SongChord[] {
  const chord = chords[index];
  const next = chords[index + 1];
  if (!chord || !next) return chords.slice();
  return [...chords.slice(0, index), { ...chord, end: next.end }, ...chords.slice(index + 2)];
}

export function removeChord(chords: readonly SongChord[], index: number): SongChord[] {
  return chords.filter((_, i) => i !== index);
}

/** Moves one edge, dragging a touching neighbour's edge along, never below the minimum length. */
export function moveChordEdge(chords: readonly SongChord[], index: number, edge: ChordEdge, time: number): SongChord[] {
  const chord = chords[index];
  if (!chord || !Number.isFinite(time)) return chords.slice();
  const out = chords.slice();
  if (edge === 'end') {
    const next = chords[index + 1];
    const touching = !!next && next.start <= chord.end + TOUCH_TOLERANCE;
    const limit = !next ? Infinity : touching ? next.end - MIN_CHORD_SECONDS : next.start;
    const end = Math.max(chord.start + MIN_CHORD_SECONDS, Math.min(limit, time));
    if (Math.abs(end - chord.end) < MOVE_TOLERANCE) return chords.slice();
    out[index] = withoutConfidence({ ...chord, end });
    if (touching) out[index + 1] = withoutConfidence({ ...next, start: end });
    return out;
  }
  const previous = chords[index - 1];
  const touching = !!previous && previous.end >= chord.start - TOUCH_TOLERANCE;
  const limit = !previous ? -Infinity : touching ? previous.start + MIN_CHORD_SECONDS : previous.end;
  const start = Math.min(chord.end - MIN_CHORD_SECONDS, Math.max(limit, time));
  if (Math.abs(start - chord.start) < MOVE_TOLERANCE) return chords.slice();
  out[index] = withoutConfidence({ ...chord, start });
  if (touching) out[index - 1] = withoutConfidence({ ...previous, end: start });
  return out;
}

/** The bar or beat lines that chord changes may be quantised to, reaching a bar past each end. */
export function chordGridLines(
  from: number,
  to: number,
  bpm: number,
  barOneSeconds: number,
  meter: MeterSpec,
  kind: GridKind,
): number[] {
  if (!(bpm > 0) || ![from, to, bpm, barOneSeconds].every(Number.isFinite) || !(to >= from)) return [];
  const bar = (quartersPerBar(normalizeMeter(meter).meter) * 60) / bpm;
  const ticks = beatTicks(from - bar, to + bar, bpm, barOneSeconds, meter).filter((tick) =>
    kind === 'bar' ? tick.accent === 'bar' : tick.accent !== 'subdivision',
  );
  const lines = ticks.map((tick) => tick.seconds);
  if (kind !== 'half') return lines;
  return lines.flatMap((line, i) => (i + 1 < lines.length ? [line, (line + lines[i + 1]) / 2] : [line]));
}

/** The nearest of ascending lines; an exact tie goes to the earlier line. */
export function nearestLine(lines: readonly number[], time: number): number {
  let lo = 0;
  let hi = lines.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (lines[mid] <= time) lo = mid;
    else hi = mid;
  }
  const best = Math.abs(lines[hi] - time) < Math.abs(time - lines[lo]) ? lines[hi] : lines[lo];
  return roundTo(best, TIME_DECIMALS);
}

export interface QuantiseResult {
  chords: SongChord[];
  moved: number;
  removed: number;
}

export function quantiseChords(chords: readonly SongChord[], lines: readonly number[]): QuantiseResult {
  if (lines.length === 0) return { chords: chords.slice(), moved: 0, removed: 0 };
  const kept: SongChord[] = [];
  let moved = 0;
  let removed = 0;
  for (const chord of chords) {
    const lastEnd = kept.length ? kept[kept.length - 1].end : -Infinity;
    const start = Math.max(nearestLine(lines, chord.start), lastEnd);
    const end = nearestLine(lines, chord.end);
    if (!(end > start)) {
      removed += 1;
      continue;
    }
    if (Math.abs(start - chord.start) > TOUCH_TOLERANCE || Math.abs(end - chord.end) > TOUCH_TOLERANCE) moved += 1;
    kept.push({ ...chord, start, end });
  }
  return { chords: kept, moved, removed };
}

const UNITS: Record<GridKind, string> = { bar: 'bar', beat: 'beat', half: 'half beat' };

export function quantiseMessage({ moved, removed }: QuantiseResult, total: number, kind: GridKind): string {
  const unit = UNITS[kind];
  if (moved === 0 && removed === 0) return `Every chord change is already on a ${unit}.`;
  let text = `Moved ${moved} of ${total} chords to the nearest ${unit}.`;
  if (removed > 0) {
    const what = removed === 1 ? 'One chord' : `${removed} chords`;
    text += ` ${what} too short to fill a ${unit} joined the chords beside ${removed === 1 ? 'it' : 'them'}.`;
  }
  return `${text} Undo puts them back.`;
}

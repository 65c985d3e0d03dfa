// The plot's notes and curves are laid out in song time at a kept scale, in blocks of a
// quarter of the kept span, and one transform puts them under the shown window. A pan then
// only adds and drops blocks at the window's edges and a zoom redraws nothing until the span
// has moved far enough from the kept one that lines and corners would visibly change.
import type { DisplayedNote } from './noteLayers';
import { LANE_UNITS, PLOT_UNITS } from './plotUnits';
import type { PitchWindow, TimeWindow } from './viewGeometry';

/** A zoom by more than this, either way, lays the plot out afresh at the new span. */
export const REDRAW_ZOOM = 1.5;
export const BLOCKS_PER_SPAN = 4;
/** Each block's origin lies this many plot units after the one before. */
export const BLOCK_UNITS = PLOT_UNITS / BLOCKS_PER_SPAN;

/** The span whose width is 1000 units and the top lane whose centre is 9 units down. */
export interface DrawScale {
  span: number;
  top: number;
}

export interface NoteBlock {
  index: number;
  /** The earliest start and latest end of its notes' layers, in seconds. */
  from: number;
  to: number;
  notes: DisplayedNote[];
}

/**
 * The kept scale while the window's span stays within REDRAW_ZOOM of it, else the window's
 * own. A window without a usable span keeps the scale, so a caller that stores the result
 * whenever it changes settles at once.
 */
export function drawScale(kept: DrawScale | null, time: TimeWindow, pitch: PitchWindow): DrawScale {
  const usable = time.span > 0 && Number.isFinite(time.span);
  if (kept && (!usable || (time.span <= kept.span * REDRAW_ZOOM && time.span * REDRAW_ZOOM >= kept.span))) return kept;
  return { span: time.span, top: pitch.high };
}

export const blockSeconds = (scale: DrawScale) => scale.span / BLOCKS_PER_SPAN;

/** Puts what was drawn at the scale under the window: x from song time 0, y from its top lane. */
export function plotTransform(scale: DrawScale, time: TimeWindow, pitch: PitchWindow): string {
  const x = (-time.start / time.span) * PLOT_UNITS;
  const y = (pitch.high - scale.top) * LANE_UNITS;
  return `translate(${x} ${y}) scale(${scale.span / time.span} 1)`;
}

/** The stretch of song a note's layers cover together. */
export function noteSpan({ original, corrected, target }: DisplayedNote): { from: number; to: number } {
  return {
    from: Math.min(original.startSeconds, corrected?.startSeconds ?? Infinity, target?.startSeconds ?? Infinity),
    to: Math.max(original.endSeconds, corrected?.endSeconds ?? -Infinity, target?.endSeconds ?? -Infinity),
  };
}

/** Each note joins the block where its earliest layer starts; blocks come in time order. */
export function noteBlocks(notes: readonly DisplayedNote[], seconds: number): NoteBlock[] {
  const blocks = new Map<number, NoteBlock>();
  for (const shown of notes) {
    const { from, to } = noteSpan(shown);
    // A note without a finite place cannot be drawn anywhere.
    if (!Number.isFinite(from) || !Number.isFinite(to)) continue;
    const index = Math.floor(from / seconds);
    const block = blocks.get(index);
    if (block) {
      block.to = Math.max(block.to, to);
      block.notes.push(shown);
    } else {
      blocks.set(index, { index, from, to, notes: [shown] });
    }
  }
  return [...blocks.values()].sort((a, b) => a.index - b.index);
}

/** The new blocks, each replaced by the previous block of its index when that holds the very same notes. */
export function keepBlocks(previous: readonly NoteBlock[], next: NoteBlock[]): NoteBlock[] {
  const before = new Map(previous.map((block) => [block.index, block]));
  return next.map((block) => {
    const was = before.get(block.index);
    const same =
      was !== undefined &&
      was.from === block.from &&
      was.to === block.to &&
      was.notes.length === block.notes.length &&
      was.notes.every((shown, i) => shown === block.notes[i]);
    return same ? was : block;
  });
}

export function blocksInWindow(blocks: readonly NoteBlock[], time: TimeWindow): NoteBlock[] {
  const end = time.start + time.span;
  return blocks.filter((block) => block.to > time.start && block.from < end);
}

/** The indices of the blocks of song time the window overlaps. */
export function blockRange(time: TimeWindow, seconds: number): number[] {
  const first = Math.floor(time.start / seconds);
  const last = Math.ceil((time.start + time.span) / seconds) - 1;
  return Array.from({ length: Math.max(0, last - first + 1) }, (_, i) => first + i);
}

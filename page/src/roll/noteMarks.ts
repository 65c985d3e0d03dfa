// How each layer of a sung note is drawn in the plot: its shape in the units of a block laid
// out at a draw scale, and its paint. A note wide enough to point at is drawn as a group of
// these shapes; narrower notes are painted on the plot's canvas a paint at a time, which looks
// the same at their size and costs no element at all.
import type { MusicalKey, SungNote } from '../domain/audio';
import { type DisplayedNote, NOTE_HEIGHT, TARGET_HEIGHT } from './noteLayers';
import type { DrawScale } from './plotBlocks';
import { LANE_UNITS, PLOT_UNITS } from './plotUnits';
import { degreeColour, inScale, scaleDegree } from './scaleColours';

export type MarkLayer = 'before' | 'drift' | 'after' | 'target';

/** Paints are shared objects, one for each look, so marks can be grouped by paint. */
export interface MarkPaint {
  id: string;
  layer: MarkLayer;
  fill: string;
  stroke?: string;
  strokeOpacity?: number;
  dash?: string;
}

export interface NoteBar {
  layer: 'before' | 'after' | 'target';
  x: number;
  y: number;
  width: number;
  height: number;
  paint: MarkPaint;
}

export interface DriftLine {
  layer: 'drift';
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  paint: MarkPaint;
}

export type NoteMark = NoteBar | DriftLine;

export interface MarkGroup {
  paint: MarkPaint;
  /** Four numbers a shape: a bar's x, y, width and height, or a drift line's x1, y1, x2, y2. */
  shapes: number[];
}

export interface MarkOptions {
  key: MusicalKey | null;
  showOriginal: boolean;
}

export const LOW_CONFIDENCE = 0.6;
/** A note whose widest layer is narrower than this on screen is drawn in the shared paths. */
export const NARROW_NOTE_PX = 8;
const DRIFT_SEMITONES = 0.02;
/** The corner radius of a note bar. */
export const CORNER_UNITS = 2;
const GREY = 'var(--text-3)';
const LAYER_ORDER: readonly MarkLayer[] = ['before', 'drift', 'after', 'target'];
const UNCERTAIN_DASH = '3 2';

const paints = new Map<string, MarkPaint>();

function paint(layer: MarkLayer, fill: string, stroke?: string, dash?: string, strokeOpacity?: number): MarkPaint {
  const id = `${layer}|${fill}|${stroke ?? ''}|${dash ?? ''}`;
  let found = paints.get(id);
  if (!found) {
    found = { id, layer, fill, stroke, dash, strokeOpacity };
    paints.set(id, found);
  }
  return found;
}

const BEFORE = paint('before', 'none', 'var(--accent)', '4 3');
const UNCERTAIN_BEFORE = paint('before', 'none', 'var(--accent)', UNCERTAIN_DASH);
const DRIFT = paint('drift', 'none', GREY, undefined, 0.5);

const keyedPaints = new Map<number, MarkPaint>();

/**
 * The paint of a bar at a pitch: its degree's colour, grey outside the scale, else plain. Looked
 * up by a number made of its choices, since a whole song asks for it thousands of times.
 */
function keyedPaint(layer: 'after' | 'target', midi: number, key: MusicalKey | null, uncertain: boolean): MarkPaint {
  const degree = scaleDegree(midi, key);
  const outside = inScale(midi, key) === false;
  const look = degree ?? (outside ? 7 : 8);
  const code = (((layer === 'after' ? 1 : 0) * 16 + look) * 2 + (uncertain ? 1 : 0)) * 2 + (key ? 1 : 0);
  let found = keyedPaints.get(code);
  if (!found) {
    const after = layer === 'after';
    const plain = after ? (key ? 'var(--plot-black)' : 'var(--accent)') : 'var(--corrected)';
    const fill = degree !== null ? degreeColour(degree, after ? 0.38 : 1) : outside ? GREY : plain;
    found = paint(layer, fill, after && outside ? 'var(--hatch)' : undefined, after && uncertain ? UNCERTAIN_DASH : undefined);
    keyedPaints.set(code, found);
  }
  return found;
}

/** Takes a shape: a bar's x, y, width and height, or a drift line's two ends. */
type AddMark = (paint: MarkPaint, a: number, b: number, c: number, d: number) => void;

/** A note's bar at its pitch, height units tall, with x measured from origin seconds. */
function addBar(add: AddMark, paint: MarkPaint, note: SungNote, height: number, origin: number, scale: DrawScale) {
  const toX = PLOT_UNITS / scale.span;
  const y = (scale.top + 0.5 - note.measuredMidi) * LANE_UNITS;
  add(paint, (note.startSeconds - origin) * toX, y - height / 2, Math.max(0, (note.endSeconds - note.startSeconds) * toX), height);
}

/**
 * Hands the note's shapes to add, bottom first, with x measured from origin seconds. It makes
 * no function of its own: a whole song's notes pass through it on every full redraw.
 */
function visitNoteMarks(shown: DisplayedNote, origin: number, scale: DrawScale, options: MarkOptions, add: AddMark) {
  const { original, corrected, target } = shown;
  const { key } = options;
  const uncertain = original.confidence < LOW_CONFIDENCE;
  if (options.showOriginal) addBar(add, uncertain ? UNCERTAIN_BEFORE : BEFORE, original, NOTE_HEIGHT, origin, scale);
  if (corrected) {
    if (options.showOriginal && Math.abs(corrected.measuredMidi - original.measuredMidi) > DRIFT_SEMITONES) {
      const toX = PLOT_UNITS / scale.span;
      const top = scale.top + 0.5;
      add(DRIFT, (original.startSeconds - origin) * toX, (top - original.measuredMidi) * LANE_UNITS, (corrected.startSeconds - origin) * toX, (top - corrected.measuredMidi) * LANE_UNITS);
    }
    addBar(add, keyedPaint('after', corrected.measuredMidi, key, uncertain), corrected, NOTE_HEIGHT, origin, scale);
  }
  if (target) addBar(add, keyedPaint('target', target.measuredMidi, key, false), target, TARGET_HEIGHT, origin, scale);
}

/** The note's shapes, bottom first, with x measured from origin seconds. */
export function noteMarks(shown: DisplayedNote, origin: number, scale: DrawScale, options: MarkOptions): NoteMark[] {
  const marks: NoteMark[] = [];
  visitNoteMarks(shown, origin, scale, options, (paint, a, b, c, d) =>
    marks.push(
      paint.layer === 'drift'
        ? { layer: 'drift', x1: a, y1: b, x2: c, y2: d, paint }
        : { layer: paint.layer, x: a, y: b, width: c, height: d, paint },
    ),
  );
  return marks;
}

/** Whether every layer of the note is narrower than NARROW_NOTE_PX at the scale. */
export function isNarrowNote({ original, corrected, target }: DisplayedNote, scale: DrawScale, plotWidth: number): boolean {
  const narrowest = (NARROW_NOTE_PX * scale.span) / plotWidth;
  const narrow = (note: SungNote | null) => !note || note.endSeconds - note.startSeconds < narrowest;
  return narrow(original) && narrow(corrected) && narrow(target);
}

/**
 * The notes' shapes gathered by paint, the groups in the layers' drawing order, each shape as
 * four numbers in its group's flat list: a whole song's thousands of shapes cost no object each.
 */
export function noteMarkGroups(
  notes: Iterable<DisplayedNote>,
  origin: number,
  scale: DrawScale,
  options: MarkOptions,
): MarkGroup[] {
  const groups = new Map<MarkPaint, number[]>();
  const add: AddMark = (paint, a, b, c, d) => {
    const shapes = groups.get(paint);
    if (shapes) shapes.push(a, b, c, d);
    else groups.set(paint, [a, b, c, d]);
  };
  for (const shown of notes) visitNoteMarks(shown, origin, scale, options, add);
  return [...groups]
    .sort(([a], [b]) => LAYER_ORDER.indexOf(a.layer) - LAYER_ORDER.indexOf(b.layer))
    .map(([paint, shapes]) => ({ paint, shapes }));
}

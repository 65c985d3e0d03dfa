// How each layer of a sung note is drawn in the plot: its shape in the units of a block laid
// out at a draw scale, and its paint. A note wide enough to point at is drawn as a group of
// these shapes; narrower notes share one path per paint, which looks the same at their size
// and costs a handful of elements for a whole song instead of several a note.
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

export interface MarkPath {
  paint: MarkPaint;
  d: string;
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

interface MarkVisitor {
  bar(paint: MarkPaint, x: number, y: number, width: number, height: number): void;
  line(paint: MarkPaint, x1: number, y1: number, x2: number, y2: number): void;
}

/** Hands the note's shapes to the visitor, bottom first, with x measured from origin seconds. */
function visitNoteMarks(shown: DisplayedNote, origin: number, scale: DrawScale, options: MarkOptions, visitor: MarkVisitor) {
  const { original, corrected, target } = shown;
  const { key } = options;
  const toX = PLOT_UNITS / scale.span;
  const y = (midi: number) => (scale.top + 0.5 - midi) * LANE_UNITS;
  const bar = (note: SungNote, height: number, look: MarkPaint) =>
    visitor.bar(
      look,
      (note.startSeconds - origin) * toX,
      y(note.measuredMidi) - height / 2,
      Math.max(0, (note.endSeconds - note.startSeconds) * toX),
      height,
    );
  const uncertain = original.confidence < LOW_CONFIDENCE;
  if (options.showOriginal) bar(original, NOTE_HEIGHT, uncertain ? UNCERTAIN_BEFORE : BEFORE);
  if (corrected) {
    if (options.showOriginal && Math.abs(corrected.measuredMidi - original.measuredMidi) > DRIFT_SEMITONES) {
      visitor.line(
        DRIFT,
        (original.startSeconds - origin) * toX,
        y(original.measuredMidi),
        (corrected.startSeconds - origin) * toX,
        y(corrected.measuredMidi),
      );
    }
    bar(corrected, NOTE_HEIGHT, keyedPaint('after', corrected.measuredMidi, key, uncertain));
  }
  if (target) bar(target, TARGET_HEIGHT, keyedPaint('target', target.measuredMidi, key, false));
}

/** The note's shapes, bottom first, with x measured from origin seconds. */
export function noteMarks(shown: DisplayedNote, origin: number, scale: DrawScale, options: MarkOptions): NoteMark[] {
  const marks: NoteMark[] = [];
  visitNoteMarks(shown, origin, scale, options, {
    bar: (paint, x, y, width, height) => marks.push({ layer: paint.layer as NoteBar['layer'], x, y, width, height, paint }),
    line: (paint, x1, y1, x2, y2) => marks.push({ layer: 'drift', x1, y1, x2, y2, paint }),
  });
  return marks;
}

/** Whether every layer of the note is narrower than NARROW_NOTE_PX at the scale. */
export function isNarrowNote({ original, corrected, target }: DisplayedNote, scale: DrawScale, plotWidth: number): boolean {
  const narrowest = (NARROW_NOTE_PX * scale.span) / plotWidth;
  const narrow = (note: SungNote | null) => !note || note.endSeconds - note.startSeconds < narrowest;
  return narrow(original) && narrow(corrected) && narrow(target);
}

/**
 * The notes' shapes merged into one path per paint, in the layers' drawing order, in
 * hundredths of a unit.
 */
export function narrowNotePaths(
  notes: Iterable<DisplayedNote>,
  origin: number,
  scale: DrawScale,
  options: MarkOptions,
): MarkPath[] {
  // Appending beats joining arrays of short strings many times over, and whole numbers that
  // fit a small integer turn into text several times faster than fractions.
  const paths = new Map<MarkPaint, string>();
  const add = (paint: MarkPaint, text: string) => paths.set(paint, (paths.get(paint) ?? '') + text);
  const h = (value: number) => Math.round(value * 100) | 0;
  const visitor: MarkVisitor = {
    bar: (paint, x, y, width, height) => {
      // Corners as the wide form's rounds them; under a unit across nobody sees them.
      const rx = width < 1 ? 0 : Math.min(CORNER_UNITS, width / 2);
      const ry = rx > 0 ? Math.min(CORNER_UNITS, height / 2) : 0;
      const w = h(width - 2 * rx);
      const v = h(height - 2 * ry);
      if (rx === 0) {
        add(paint, `M${h(x)} ${h(y)}h${w}v${v}h${-w}z`);
        return;
      }
      const [a, b] = [h(rx), h(ry)];
      const arc = `a${a} ${b} 0 0 1 `;
      add(paint, `M${h(x + rx)} ${h(y)}h${w}${arc}${a} ${b}v${v}${arc}${-a} ${b}h${-w}${arc}${-a} ${-b}v${-v}${arc}${a} ${-b}z`);
    },
    line: (paint, x1, y1, x2, y2) => add(paint, `M${h(x1)} ${h(y1)}L${h(x2)} ${h(y2)}`),
  };
  for (const shown of notes) visitNoteMarks(shown, origin, scale, options, visitor);
  return [...paths]
    .sort(([a], [b]) => LAYER_ORDER.indexOf(a.layer) - LAYER_ORDER.indexOf(b.layer))
    .map(([paint, d]) => ({ paint, d }));
}

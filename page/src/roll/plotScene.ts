// What the plot's canvas paints over its SVG for the shown window: the notes too narrow to
// point at, the pitch curves and the outlines of narrow selected notes. These are the layers
// whose element counts grow with the song rather than with what a user can aim at, and a
// canvas draws them for the cost of the pixels alone. Positions are in the plot's units
// (1000 across the window, 18 a lane); outlines in fractions of the plot, as the overlays'.
import type { PitchFrame } from '../domain/audio';
import { type CurveRuns, curveRuns } from './pitchCurves';
import { type MarkGroup, type MarkOptions, isNarrowNote, noteMarkGroups } from './noteMarks';
import type { DisplayedNote } from './noteLayers';
import type { DrawScale, NoteBlock } from './plotBlocks';
import { type NoteRectangle, noteRectangle } from './plotGeometry';
import { isNarrowOutline, outlineColour } from './plotOverlays';
import type { PitchWindow, TimeWindow } from './viewGeometry';

export type CurveKind = 'original' | 'corrected';

export interface SceneCurve extends CurveRuns {
  kind: CurveKind;
}

export interface SceneOutline {
  id: string;
  colour: string;
  box: NoteRectangle;
}

export interface PlotScene {
  notes: MarkGroup[];
  curves: SceneCurve[];
  outlines: SceneOutline[];
}

export interface SceneInput {
  /** The blocks that reach into the stretch painted. */
  blocks: readonly NoteBlock[];
  /** The scale the SVG lays its notes out at: a note narrow there is painted here instead. */
  scale: DrawScale;
  /** The shown window: outlines are narrow by their width in it. */
  time: TimeWindow;
  /** The stretch of song the scene's units span, the shown window unless given. */
  extent?: TimeWindow;
  /** Where the scene's curves end, the extent's end unless given: a tile paints part of its extent. */
  until?: number;
  pitch: PitchWindow;
  /** CSS pixels across the shown window. */
  plotWidth: number;
  options: MarkOptions;
  showCorrected: boolean;
  analysisFrames: readonly PitchFrame[];
  measuredFrames: readonly PitchFrame[];
  selected: ReadonlySet<string>;
}

const usable = (time: TimeWindow) => time.span > 0 && Number.isFinite(time.span);

/** The blocks' notes too narrow at the scale for the SVG, which the canvas paints instead. */
export function narrowNotes(blocks: readonly NoteBlock[], scale: DrawScale, plotWidth: number): DisplayedNote[] {
  const narrow: DisplayedNote[] = [];
  for (const block of blocks) {
    for (const shown of block.notes) if (isNarrowNote(shown, scale, plotWidth)) narrow.push(shown);
  }
  return narrow;
}

/**
 * The notes and curves, which stay put under pans and zooms within the kept scale. The narrow
 * notes are the blocks' unless given.
 */
export function sceneBody(input: SceneInput, narrow = narrowNotes(input.blocks, input.scale, input.plotWidth)): Omit<PlotScene, 'outlines'> {
  const { time, pitch, plotWidth } = input;
  const extent = input.extent ?? time;
  if (!usable(time) || !usable(extent)) return { notes: [], curves: [] };
  // One point a pixel column as the extent is laid out at the kept scale.
  const columns = (plotWidth * extent.span) / input.scale.span;
  const curve = (kind: CurveKind, frames: readonly PitchFrame[]): SceneCurve => ({
    kind,
    ...curveRuns(frames, extent.start, extent.span, pitch.high, columns, input.until),
  });
  const curves: SceneCurve[] = [];
  if (input.options.showOriginal) curves.push(curve('original', input.analysisFrames));
  if (input.showCorrected) curves.push(curve('corrected', input.measuredFrames));
  return { notes: noteMarkGroups(narrow, extent.start, { span: extent.span, top: pitch.high }, input.options), curves };
}

/** The selected notes too narrow in the shown window for the overlays, boxed in the extent. */
export function sceneOutlines(input: SceneInput): SceneOutline[] {
  const { time, pitch, plotWidth } = input;
  const extent = input.extent ?? time;
  const outlines: SceneOutline[] = [];
  if (!usable(time) || !usable(extent) || input.selected.size === 0) return outlines;
  for (const block of input.blocks) {
    for (const shown of block.notes) {
      if (!shown.active || !input.selected.has(shown.original.id)) continue;
      const seen = noteRectangle(shown.active, time.start, time.span, pitch, plotWidth);
      if (!seen || !isNarrowOutline(seen, plotWidth)) continue;
      const box = extent === time ? seen : noteRectangle(shown.active, extent.start, extent.span, pitch, plotWidth);
      if (box) outlines.push({ id: shown.original.id, colour: outlineColour(shown, input.options.key), box });
    }
  }
  return outlines;
}

export const sameOutlines = (a: readonly SceneOutline[], b: readonly SceneOutline[]) =>
  a.length === b.length &&
  a.every(({ id, colour, box }, i) => {
    const other = b[i];
    return id === other.id && colour === other.colour && box.left === other.box.left && box.top === other.box.top && box.width === other.box.width && box.height === other.box.height;
  });

export function plotScene(input: SceneInput): PlotScene {
  return { ...sceneBody(input), outlines: sceneOutlines(input) };
}

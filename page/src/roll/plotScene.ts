// What the plot's canvas paints over its SVG for the shown window: the notes too narrow to
// point at, the pitch curves and the outlines of narrow selected notes. These are the layers
// whose element counts grow with the song rather than with what a user can aim at, and a
// canvas draws them for the cost of the pixels alone. Positions are in the plot's units
// (1000 across the window, 18 a lane); outlines in fractions of the plot, as the overlays'.
import type { PitchFrame } from '../domain/audio';
import { curveRuns } from './pitchCurves';
import { type MarkGroup, type MarkOptions, isNarrowNote, noteMarkGroups } from './noteMarks';
import type { DisplayedNote } from './noteLayers';
import type { DrawScale, NoteBlock } from './plotBlocks';
import { type NoteRectangle, noteRectangle } from './plotGeometry';
import { isNarrowOutline, outlineColour } from './plotOverlays';
import type { PitchWindow, TimeWindow } from './viewGeometry';

export type CurveKind = 'original' | 'corrected';

export interface SceneCurve {
  kind: CurveKind;
  /** Flat x, y pairs, one array a run. */
  runs: number[][];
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
  /** The blocks that reach into the window. */
  blocks: readonly NoteBlock[];
  /** The scale the SVG lays its notes out at: a note narrow there is painted here instead. */
  scale: DrawScale;
  time: TimeWindow;
  pitch: PitchWindow;
  plotWidth: number;
  options: MarkOptions;
  showCorrected: boolean;
  analysisFrames: readonly PitchFrame[];
  measuredFrames: readonly PitchFrame[];
  selected: ReadonlySet<string>;
}

export function plotScene(input: SceneInput): PlotScene {
  const { time, pitch, plotWidth } = input;
  if (!(time.span > 0 && Number.isFinite(time.span))) return { notes: [], curves: [], outlines: [] };
  const narrow: DisplayedNote[] = [];
  const outlines: SceneOutline[] = [];
  for (const block of input.blocks) {
    for (const shown of block.notes) {
      if (isNarrowNote(shown, input.scale, plotWidth)) narrow.push(shown);
      if (!shown.active || !input.selected.has(shown.original.id)) continue;
      const box = noteRectangle(shown.active, time.start, time.span, pitch, plotWidth);
      if (box && isNarrowOutline(box, plotWidth)) {
        outlines.push({ id: shown.original.id, colour: outlineColour(shown, input.options.key), box });
      }
    }
  }
  const curve = (kind: CurveKind, frames: readonly PitchFrame[]): SceneCurve => ({
    kind,
    runs: curveRuns(frames, time.start, time.span, pitch.high, plotWidth),
  });
  const curves: SceneCurve[] = [];
  if (input.options.showOriginal) curves.push(curve('original', input.analysisFrames));
  if (input.showCorrected) curves.push(curve('corrected', input.measuredFrames));
  return { notes: noteMarkGroups(narrow, time.start, { span: time.span, top: pitch.high }, input.options), curves, outlines };
}

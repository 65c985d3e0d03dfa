// Where things sit over the plot, as fractions of it: selection outlines with their length
// handles, the loop outline, the note nearest a pointer, and the whole-song waveform path.
import type { PitchFrame, SungNote } from '../domain/audio';
import { firstFrameAtOrAfter } from '../domain/noteEdits';
import { hzToMidi } from '../domain/pitch';
import type { ActiveLayer } from './noteLayers';
import { framesContinue } from './pitchCurves';
import { LANE_UNITS, formatUnits } from './plotUnits';
import { type PitchWindow, type TimeWindow, laneCount } from './viewGeometry';
import type { WaveformPeak } from './audioBuffers';

export interface NoteRectangle {
  left: number;
  width: number;
  top: number;
  height: number;
  startHandle: boolean;
  endHandle: boolean;
}

export interface LoopOutline {
  left: number;
  width: number;
  startVisible: boolean;
  endVisible: boolean;
}

export interface PlotRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface HitLayer {
  notes: readonly SungNote[];
  frames: readonly PitchFrame[];
  /** Whether the note bars themselves count, or only the curve inside them. */
  bars: boolean;
}

/** A note narrower than this on screen has no length handles. */
export const MIN_HANDLE_WIDTH_PX = 20;
export const HIT_DISTANCE_PX = 6;
/** Half the height of a note bar, in lanes. */
const BAR_HALF_LANES = 4 / LANE_UNITS;
const STRIP_HEIGHT = 40;
const STRIP_HALF_HEIGHT = 17;

export function noteRectangle(
  active: ActiveLayer,
  start: number,
  span: number,
  pitch: PitchWindow,
  plotWidth: number,
): NoteRectangle | null {
  const lanes = laneCount(pitch);
  const note = active.note;
  if (!(span > 0) || !(lanes > 0)) return null;
  if (note.endSeconds <= start || note.startSeconds >= start + span) return null;
  const left = Math.max(0, (note.startSeconds - start) / span);
  const right = Math.min(1, (note.endSeconds - start) / span);
  const centre = (pitch.high + 0.5 - note.measuredMidi) / lanes;
  const half = active.height / LANE_UNITS / lanes / 2;
  const top = Math.max(0, centre - half);
  const bottom = Math.min(1, centre + half);
  if (right <= left || bottom <= top) return null;
  const handles = (right - left) * plotWidth >= MIN_HANDLE_WIDTH_PX;
  return {
    left,
    width: right - left,
    top,
    height: bottom - top,
    startHandle: handles && note.startSeconds >= start,
    endHandle: handles && note.endSeconds <= start + span,
  };
}

export function loopOutline(
  range: { startSeconds: number; endSeconds: number } | null | undefined,
  start: number,
  span: number,
): LoopOutline | null {
  if (!range || !(span > 0)) return null;
  const end = start + span;
  if (range.endSeconds <= start || range.startSeconds >= end) return null;
  const left = Math.max(0, (range.startSeconds - start) / span);
  const right = Math.min(1, (range.endSeconds - start) / span);
  return {
    left,
    width: right - left,
    startVisible: range.startSeconds >= start,
    endVisible: range.endSeconds <= end,
  };
}

function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const lengthSquared = dx * dx + dy * dy;
  const t = lengthSquared > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / lengthSquared)) : 0;
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/** The note nearest a right-click, by its bar or the curve sung inside it, within 6 px. */
export function hitTestNote(
  pointer: { x: number; y: number },
  plot: PlotRect,
  time: TimeWindow,
  pitch: PitchWindow,
  layers: readonly HitLayer[],
): string | null {
  const lanes = laneCount(pitch);
  if (!(time.span > 0) || !(lanes > 0) || !(plot.width > 0) || !(plot.height > 0)) return null;
  const { x, y } = pointer;
  if (x < plot.left || x > plot.left + plot.width || y < plot.top || y > plot.top + plot.height) return null;
  const end = time.start + time.span;
  const xOf = (t: number) => plot.left + ((t - time.start) / time.span) * plot.width;
  const yOf = (midi: number) => plot.top + ((pitch.high + 0.5 - midi) / lanes) * plot.height;
  const rowHeight = plot.height / lanes;
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const layer of layers) {
    for (const note of layer.notes) {
      if (note.endSeconds <= time.start || note.startSeconds >= end) continue;
      const from = xOf(Math.max(note.startSeconds, time.start));
      const to = xOf(Math.min(note.endSeconds, end));
      const dx = x < from ? from - x : x > to ? x - to : 0;
      if (dx > HIT_DISTANCE_PX) continue;
      let distance = layer.bars
        ? Math.hypot(dx, Math.max(0, Math.abs(y - yOf(note.measuredMidi)) - BAR_HALF_LANES * rowHeight))
        : Infinity;
      const frames = layer.frames;
      for (let i = Math.max(1, firstFrameAtOrAfter(frames, note.startSeconds) + 1); i < frames.length; i += 1) {
        const a = frames[i - 1];
        const b = frames[i];
        if (b.timeSeconds > note.endSeconds) break;
        if (!framesContinue(a, b)) continue;
        distance = Math.min(
          distance,
          segmentDistance(x, y, xOf(a.timeSeconds), yOf(hzToMidi(a.frequencyHz!)), xOf(b.timeSeconds), yOf(hzToMidi(b.frequencyHz!))),
        );
      }
      if (distance <= HIT_DISTANCE_PX && distance < bestDistance) {
        best = note.id;
        bestDistance = distance;
      }
    }
  }
  return best;
}

/** One vertical line a bucket, scaled to the loudest, in a box (buckets) × 40 units. */
export function waveformPath(peaks: readonly WaveformPeak[]): string {
  let loudest = 1e-6;
  for (const peak of peaks) loudest = Math.max(loudest, Math.abs(peak.min), Math.abs(peak.max));
  const middle = STRIP_HEIGHT / 2;
  return peaks
    .map((peak, n) => {
      const half = Math.max(0.25, (Math.max(Math.abs(peak.min), Math.abs(peak.max)) / loudest) * STRIP_HALF_HEIGHT);
      return `M${formatUnits(n + 0.5)} ${formatUnits(middle - half)}V${formatUnits(middle + half)}`;
    })
    .join('');
}

// Pitch frames as the roll draws them: which frames are voiced with confidence, which
// neighbours join into one curve, and the curves' points in the plot's units.
import type { PitchFrame } from '../domain/audio';
import { firstFrameAtOrAfter } from '../domain/noteEdits';
import { hzToMidi } from '../domain/pitch';
import { LANE_UNITS, PLOT_UNITS } from './plotUnits';

export const MIN_CURVE_CONFIDENCE = 0.6;
export const MAX_CURVE_GAP_SECONDS = 0.05;
export const MAX_CURVE_JUMP_SEMITONES = 6;

export function isVoicedFrame(frame: PitchFrame): frame is PitchFrame & { frequencyHz: number } {
  const hz = frame.frequencyHz;
  return hz != null && Number.isFinite(hz) && hz > 0 && frame.confidence >= MIN_CURVE_CONFIDENCE;
}

// Frame times and pitches carry float residue (1.05 − 1.0 is just over 0.05), so the limits
// are met within a tolerance.
const LIMIT_TOLERANCE = 1e-9;

/**
 * The pitch jump limit as the frequency ratio it stands for: neighbours are compared by ratio,
 * so a curve takes a logarithm only for the points it keeps, which at a whole song's span is
 * one frame a pixel column out of tens of thousands.
 */
const MAX_JUMP_RATIO = 2 ** ((MAX_CURVE_JUMP_SEMITONES + LIMIT_TOLERANCE) / 12);

/** Whether two voiced frames this far apart in time, and at this ratio of frequencies, join. */
const joins = (seconds: number, ratio: number) =>
  Math.abs(seconds) <= MAX_CURVE_GAP_SECONDS + LIMIT_TOLERANCE && ratio <= MAX_JUMP_RATIO && ratio * MAX_JUMP_RATIO >= 1;

export function framesContinue(a: PitchFrame, b: PitchFrame): boolean {
  return isVoicedFrame(a) && isVoicedFrame(b) && joins(b.timeSeconds - a.timeSeconds, b.frequencyHz / a.frequencyHz);
}

/** The frames that join a neighbour; lone voiced frames and unvoiced ones drop out. */
export function curveFrames(frames: readonly PitchFrame[]): PitchFrame[] {
  return frames.filter(
    (frame, i) =>
      (i > 0 && framesContinue(frames[i - 1], frame)) || (i + 1 < frames.length && framesContinue(frame, frames[i + 1])),
  );
}

/** Curve runs laid end to end: x, y pairs in one list, run k ending before index ends[k]. */
export interface CurveRuns {
  points: number[];
  ends: number[];
}

/**
 * The runs of continuing frames from start to until (the window's end unless given), as flat
 * x, y pairs in the plot's units with start..start + span across 1000 and 18 a lane, every run
 * in one list: a whole song's thousands of short runs cost no array each.
 * A run of one frame is left out, so lone frames never show. Given the plot's width in
 * pixels, a run keeps one point a pixel column, so a whole song costs no more to draw than
 * the screen can show; a run inside one column keeps its last frame too, so a short note's
 * curve still shows at long spans.
 */
export function curveRuns(
  frames: readonly PitchFrame[],
  start: number,
  span: number,
  top: number,
  columns = Infinity,
  until = start + span,
): CurveRuns {
  const points: number[] = [];
  const ends: number[] = [];
  if (!(span > 0)) return { points, ends };
  const toX = PLOT_UNITS / span;
  const decimate = Number.isFinite(columns);
  const columnsPerSecond = columns / span;
  // The loop keeps its state in plain locals and reads each frame once: a whole song passes
  // tens of thousands of frames.
  let kept = 0;
  let skipped = -1;
  let column = NaN;
  let previousHz = NaN;
  let previousTime = NaN;
  const y = (hz: number) => (top + 0.5 - hzToMidi(hz)) * LANE_UNITS;
  const first = Math.max(0, firstFrameAtOrAfter(frames, start) - 1);
  for (let i = first; i <= frames.length; i += 1) {
    const frame = i < frames.length && !(previousTime > until) ? frames[i] : null;
    const time = frame === null ? NaN : frame.timeSeconds;
    const hz = frame !== null && isVoicedFrame(frame) ? frame.frequencyHz : NaN;
    // NaN, from an unvoiced frame on either side, fails the ratio's comparisons and breaks the run.
    if (frame === null || !joins(time - previousTime, hz / previousHz)) {
      if (kept === 1 && skipped >= 0) {
        points.push((frames[skipped].timeSeconds - start) * toX, y(frames[skipped].frequencyHz!));
        kept = 2;
      }
      if (kept > 1) ends.push(points.length);
      else if (kept === 1) points.length -= 2;
      kept = 0;
      skipped = -1;
      column = NaN;
      if (frame === null) break;
    }
    previousHz = hz;
    previousTime = time;
    if (Number.isNaN(hz)) continue;
    if (decimate) {
      const pixel = Math.floor((time - start) * columnsPerSecond);
      if (pixel === column) {
        skipped = i;
        continue;
      }
      column = pixel;
    }
    points.push((time - start) * toX, y(hz));
    kept += 1;
  }
  return { points, ends };
}

/** The runs of curveRuns as SVG point strings. */
export function pitchPolylines(...args: Parameters<typeof curveRuns>): string[] {
  const { points, ends } = curveRuns(...args);
  let from = 0;
  return ends.map((end) => {
    let text = '';
    for (let i = from; i < end; i += 2) text += `${i > from ? ' ' : ''}${points[i].toFixed(2)},${points[i + 1].toFixed(2)}`;
    from = end;
    return text;
  });
}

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

/** Whether two voiced frames this far apart in time and pitch join. */
const withinLimits = (seconds: number, semitones: number) =>
  Math.abs(seconds) <= MAX_CURVE_GAP_SECONDS + LIMIT_TOLERANCE && Math.abs(semitones) <= MAX_CURVE_JUMP_SEMITONES + LIMIT_TOLERANCE;

export function framesContinue(a: PitchFrame, b: PitchFrame): boolean {
  return (
    isVoicedFrame(a) &&
    isVoicedFrame(b) &&
    withinLimits(b.timeSeconds - a.timeSeconds, hzToMidi(b.frequencyHz) - hzToMidi(a.frequencyHz))
  );
}

/** The frames that join a neighbour; lone voiced frames and unvoiced ones drop out. */
export function curveFrames(frames: readonly PitchFrame[]): PitchFrame[] {
  return frames.filter(
    (frame, i) =>
      (i > 0 && framesContinue(frames[i - 1], frame)) || (i + 1 < frames.length && framesContinue(frame, frames[i + 1])),
  );
}

const pitchesOf = new WeakMap<readonly PitchFrame[], Float64Array>();

/**
 * Each frame's pitch in semitones, NaN where it is not voiced, worked out once for a list of
 * frames: a whole song's tens of thousands of logarithms would otherwise be taken again on
 * every layout of its curves. Frame lists are never changed in place, so the list itself is
 * the key.
 */
function framePitches(frames: readonly PitchFrame[]): Float64Array {
  let pitches = pitchesOf.get(frames);
  if (!pitches) {
    pitches = new Float64Array(frames.length);
    for (let i = 0; i < frames.length; i += 1) pitches[i] = isVoicedFrame(frames[i]) ? hzToMidi(frames[i].frequencyHz!) : NaN;
    pitchesOf.set(frames, pitches);
  }
  return pitches;
}

/**
 * The runs of continuing frames from start to until (the window's end unless given), each as
 * flat x, y pairs in the plot's units with start..start + span across 1000 and 18 a lane.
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
): number[][] {
  const runs: number[][] = [];
  if (!(span > 0)) return runs;
  const toX = PLOT_UNITS / span;
  const decimate = Number.isFinite(columns);
  const pitches = framePitches(frames);
  // The loop keeps its state in plain locals: a whole song passes tens of thousands of frames.
  let run: number[] = [];
  let skipped = -1;
  let column = NaN;
  let previousMidi = NaN;
  let previousTime = NaN;
  const first = Math.max(0, firstFrameAtOrAfter(frames, start) - 1);
  for (let i = first; i <= frames.length; i += 1) {
    const ended = i === frames.length || previousTime > until;
    const time = ended ? NaN : frames[i].timeSeconds;
    const midi = ended ? NaN : pitches[i];
    if (ended || !withinLimits(time - previousTime, midi - previousMidi)) {
      if (run.length === 2 && skipped >= 0) run.push((frames[skipped].timeSeconds - start) * toX, (top + 0.5 - pitches[skipped]) * LANE_UNITS);
      if (run.length > 2) runs.push(run);
      run = [];
      skipped = -1;
      column = NaN;
    }
    if (ended) break;
    previousMidi = midi;
    previousTime = time;
    if (Number.isNaN(midi)) continue;
    if (decimate) {
      const pixel = Math.floor(((time - start) / span) * columns);
      if (pixel === column) {
        skipped = i;
        continue;
      }
      column = pixel;
    }
    run.push((time - start) * toX, (top + 0.5 - midi) * LANE_UNITS);
  }
  return runs;
}

/** The runs of curveRuns as SVG point strings. */
export function pitchPolylines(...args: Parameters<typeof curveRuns>): string[] {
  return curveRuns(...args).map((run) => {
    let text = '';
    for (let i = 0; i < run.length; i += 2) text += `${i > 0 ? ' ' : ''}${run[i].toFixed(2)},${run[i + 1].toFixed(2)}`;
    return text;
  });
}

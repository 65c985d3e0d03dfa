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

export function framesContinue(a: PitchFrame, b: PitchFrame): boolean {
  return (
    isVoicedFrame(a) &&
    isVoicedFrame(b) &&
    Math.abs(b.timeSeconds - a.timeSeconds) <= MAX_CURVE_GAP_SECONDS + LIMIT_TOLERANCE &&
    Math.abs(hzToMidi(b.frequencyHz) - hzToMidi(a.frequencyHz)) <= MAX_CURVE_JUMP_SEMITONES + LIMIT_TOLERANCE
  );
}

/** The frames that join a neighbour; lone voiced frames and unvoiced ones drop out. */
export function curveFrames(frames: readonly PitchFrame[]): PitchFrame[] {
  return frames.filter(
    (frame, i) =>
      (i > 0 && framesContinue(frames[i - 1], frame)) || (i + 1 < frames.length && framesContinue(frame, frames[i + 1])),
  );
}

/**
 * One SVG point string per run of continuing frames around the window, in the plot's units
 * (1000 across, 18 a lane). A run of one point draws nothing, so lone frames never show.
 * Given the plot's width in pixels, a run keeps one point a pixel column, so a whole song
 * costs no more to draw than the screen can show.
 */
export function pitchPolylines(
  frames: readonly PitchFrame[],
  start: number,
  span: number,
  top: number,
  columns = Infinity,
): string[] {
  const lines: string[] = [];
  if (!(span > 0)) return lines;
  const end = start + span;
  let run: string[] = [];
  let column = NaN;
  const close = () => {
    if (run.length > 1) lines.push(run.join(' '));
    run = [];
    column = NaN;
  };
  const first = Math.max(0, firstFrameAtOrAfter(frames, start) - 1);
  for (let i = first; i < frames.length; i += 1) {
    if (i > first && frames[i - 1].timeSeconds > end) break;
    const frame = frames[i];
    if (i > first && !framesContinue(frames[i - 1], frame)) close();
    if (!isVoicedFrame(frame)) {
      close();
      continue;
    }
    const x = ((frame.timeSeconds - start) / span) * PLOT_UNITS;
    if (Number.isFinite(columns)) {
      const pixel = Math.floor((x / PLOT_UNITS) * columns);
      if (pixel === column) continue;
      column = pixel;
    }
    const y = (top + 0.5 - hzToMidi(frame.frequencyHz)) * LANE_UNITS;
    run.push(`${x.toFixed(2)},${y.toFixed(2)}`);
  }
  close();
  return lines;
}

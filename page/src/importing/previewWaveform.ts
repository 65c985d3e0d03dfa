// The preview's waveform drawing: a view box 1200 wide and 110 high per channel, each
// bucket a vertical stroke, the whole scaled so the loudest bucket nearly fills its row.
import type { WaveformPeak } from '../roll/audioBuffers';

export const PREVIEW_BUCKETS = 1200;
export const VIEW_WIDTH = 1200;
export const ROW_HEIGHT = 110;
const HALF_HEIGHT = 45;
const FILL = 0.9;
const MAX_SCALE = 16;

export interface PreviewWaveform {
  /** The media element's duration in seconds. */
  duration: number;
  channels: WaveformPeak[][];
  scale: number;
}

/** min(16, 0.9 / v), v the loudest bucket of any channel; 1 for silence. */
export function waveformScale(channels: readonly (readonly WaveformPeak[])[]): number {
  let loudest = 0;
  for (const peaks of channels) for (const { min, max } of peaks) loudest = Math.max(loudest, max, -min);
  return loudest === 0 ? 1 : Math.min(MAX_SCALE, FILL / loudest);
}

export function rowCentre(row: number): number {
  return ROW_HEIGHT * row + ROW_HEIGHT / 2;
}

/** The SVG path of one channel's row: one vertical stroke per bucket. */
export function peaksPath(peaks: readonly WaveformPeak[], row: number, scale: number): string {
  const centre = rowCentre(row);
  const n = peaks.length;
  const strokes: string[] = [];
  for (let r = 0; r < n; r += 1) {
    const x = (((r + 0.5) * VIEW_WIDTH) / n).toFixed(2);
    const top = centre - Math.min(1, peaks[r].max * scale) * HALF_HEIGHT;
    const bottom = centre - Math.max(-1, peaks[r].min * scale) * HALF_HEIGHT;
    strokes.push(`M${x} ${top.toFixed(2)}V${bottom.toFixed(2)}`);
  }
  return strokes.join('');
}

/** The label of channel row k: the preview takes mono or stereo only. */
export function channelLabel(count: number, row: number): string {
  return count === 1 ? 'MONO' : row === 0 ? 'L' : 'R';
}

/** The time at a pointer's x over the drawn image. */
export function seekTime(pointerX: number, left: number, width: number, duration: number): number {
  return width > 0 ? ((pointerX - left) / width) * duration : 0;
}

// What the plot draws behind its notes, in its units: the line along each lane's lower edge,
// the bar bands and the grid lines, each look of them one path, as the window moves them on
// every frame of a pan.
import { LANE_UNITS, PLOT_UNITS, formatUnits } from './plotUnits';
import { type BarBand, type PitchWindow, type RulerTick, type TimeWindow, laneCount, pitchRows } from './viewGeometry';

export interface GridPath {
  id: string;
  d: string;
  /** Bar starts are drawn stronger, subdivisions dashed. */
  major: boolean;
  subdivision: boolean;
}

const xOf = (time: TimeWindow) => (t: number) => formatUnits(((t - time.start) / time.span) * PLOT_UNITS);

export function laneLinesPath(pitch: PitchWindow): string {
  return pitchRows(pitch)
    .map((midi) => `M0 ${(pitch.high + 1 - midi) * LANE_UNITS}H${PLOT_UNITS}`)
    .join('');
}

export function barBandsPath(bands: readonly BarBand[], time: TimeWindow, pitch: PitchWindow): string {
  const x = xOf(time);
  const height = laneCount(pitch) * LANE_UNITS;
  return bands.map((band) => `M${x(band.startSeconds)} 0H${x(band.endSeconds)}V${height}H${x(band.startSeconds)}z`).join('');
}

export function gridPaths(ticks: readonly RulerTick[], time: TimeWindow, pitch: PitchWindow): GridPath[] {
  const x = xOf(time);
  const height = laneCount(pitch) * LANE_UNITS;
  const paths: GridPath[] = [];
  for (const major of [false, true]) {
    for (const subdivision of [false, true]) {
      const d = ticks
        .filter((tick) => tick.major === major && tick.subdivision === subdivision)
        .map((tick) => `M${x(tick.seconds)} 0V${height}`)
        .join('');
      if (d) paths.push({ id: `${major}-${subdivision}`, d, major, subdivision });
    }
  }
  return paths;
}

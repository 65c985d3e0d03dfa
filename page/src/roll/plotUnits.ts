/** Units across the plot's SVG, whatever its width on screen. */
export const PLOT_UNITS = 1000;
/** The height of one semitone lane in the plot's SVG. */
export const LANE_UNITS = 18;

/** A coordinate as SVG text, to a hundredth of a unit: finer than any screen shows. */
export const formatUnits = (value: number) => String(Math.round(value * 100) / 100);

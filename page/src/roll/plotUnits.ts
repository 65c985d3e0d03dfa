/** Units across the plot's SVG, whatever its width on screen. */
export const PLOT_UNITS = 1000;
/** The height of one semitone lane in the plot's SVG. */
export const LANE_UNITS = 18;

/** The sung pitch range the analysis reports and the roll draws. */
export const MIN_PITCH_HZ = 60;
export const MAX_PITCH_HZ = 1200;

/** Fractional MIDI note of a frequency: 69 is A4 at 440 Hz. */
export function hzToMidi(hz: number): number {
  return 69 + 12 * Math.log2(hz / 440);
}

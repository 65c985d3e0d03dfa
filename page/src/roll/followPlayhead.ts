// Follow-playhead: while playing, the window keeps the playhead in its middle. The choice is
// remembered across sessions on this machine.
import { type TimeWindow, centreTimeWindow } from './viewGeometry';

export const FOLLOW_PLAYHEAD_KEY = 'pelmora.followPlayhead';

/** On unless the stored value says "off"; storage that cannot be read counts as on. */
export function readFollowPlayhead(storage: Pick<Storage, 'getItem'> | null | undefined): boolean {
  try {
    return storage?.getItem(FOLLOW_PLAYHEAD_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function writeFollowPlayhead(storage: Pick<Storage, 'setItem'> | null | undefined, on: boolean): void {
  try {
    storage?.setItem(FOLLOW_PLAYHEAD_KEY, on ? 'on' : 'off');
  } catch {
    // A full or locked storage only loses the preference.
  }
}

/** The window to store while following, or null when it stays where it is. */
export function followWindow(duration: number, position: number, window: TimeWindow): TimeWindow | null {
  if (!(duration > 0) || !(window.span < duration)) return null;
  const centred = centreTimeWindow(duration, position, window.span);
  return Math.abs(centred.start - window.start) > 1e-6 ? centred : null;
}

/** Where the playhead is drawn across the plot, or null when it is outside the window. */
export function playheadFraction(
  position: number,
  window: TimeWindow,
  duration: number,
  playing: boolean,
  following: boolean,
): number | null {
  if (playing && following && window.start > 0 && window.start + window.span < duration) return 0.5;
  const fraction = (position - window.start) / window.span;
  return fraction >= 0 && fraction <= 1 ? fraction : null;
}

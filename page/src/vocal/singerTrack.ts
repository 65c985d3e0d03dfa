// A further singer's track as its panels see it: name, placement on the song's time line, mix,
// and its own editing state and piano view.
import type { SessionState } from '../domain/session';
import type { PianoView } from '../roll/viewGeometry';

export interface SingerTrack {
  id: string;
  name: string;
  levelDb: number;
  pan: number;
  mute: boolean;
  solo: boolean;
  offsetSeconds: number;
  session: SessionState;
  piano: PianoView | null;
}

export const MAX_SINGER_NAME = 80;
export const MAX_OFFSET_SECONDS = 600;
export const DEFAULT_SINGER_NAME = 'Vocal';

/** A blank name is stored as "Vocal"; anything else as typed. */
export const singerName = (typed: string) => (typed.trim() === '' ? DEFAULT_SINGER_NAME : typed);

/** A finite offset within ±600 s, or null for anything else. */
export function singerOffset(value: number): number | null {
  return Number.isFinite(value) && Math.abs(value) <= MAX_OFFSET_SECONDS ? value : null;
}

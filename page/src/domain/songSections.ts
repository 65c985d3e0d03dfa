// Which song section a moment belongs to. A note sung up to 0.15 s before a marker already
// belongs to that marker's section: singers breathe in and start early.
import type { SongMarker } from './session';

export const SONG_START = 'song-start';
const EARLY_START_SECONDS = 0.15;

export function sectionAt(markers: readonly Pick<SongMarker, 'id' | 'seconds'>[], seconds: number): string {
  let found: { id: string; seconds: number } | undefined;
  for (const marker of markers) {
    // Among markers at one time the later one in the list wins, hence ">=".
    if (marker.seconds <= seconds + EARLY_START_SECONDS && (!found || marker.seconds >= found.seconds)) found = marker;
  }
  return found ? found.id : SONG_START;
}

// Where each track's clip sits in its overview lane, as fractions of the song's length.

export interface ClipPlace {
  startFraction: number;
  widthFraction: number;
}

/** The instrumental starts at its offset into the song; the vocal and the voices span it. */
export function backingClip(offsetSeconds: number, durationSeconds: number, songSeconds: number): ClipPlace {
  const song = songSeconds > 0 ? songSeconds : 1;
  return { startFraction: offsetSeconds / song, widthFraction: Math.max(0, durationSeconds) / song };
}

export const FULL_CLIP: ClipPlace = Object.freeze({ startFraction: 0, widthFraction: 1 });

/** A voice without a name of its own. */
export const harmonyName = (name: string | undefined) => (name?.trim() ? name : 'Harmony');

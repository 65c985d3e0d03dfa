// Sung notes and their shown layers for the piano roll's tests.
import type { SungNote } from '../domain/audio';
import type { DisplayedNote } from '../roll/noteLayers';

export const sungNote = (id: string, start: number, end: number, midi: number, confidence = 0.9): SungNote => ({
  id,
  startSeconds: start,
  endSeconds: end,
  measuredMidi: midi,
  suggestedMidi: Math.round(midi),
  confidence,
});

/** A note shown only as sung. */
export const sungOnly = (note: SungNote): DisplayedNote => ({
  original: note,
  corrected: null,
  target: null,
  active: { note, height: 8 },
  offset: null,
  effective: note,
});

// The hints a conversion job carries so that the core can reuse converted regions between
// jobs: where the song's sections, chords, beats and the lead's notes lie in the voice.
import type { QuantizationSettings } from '../domain/audio';

export interface RegionHints {
  layoutKey: string;
  markers: number[];
  chords: number[];
  guides: number[];
  notes: [number, number][];
}

/** A lead note where the kept render places it. */
export interface PlacedNote {
  startSeconds: number;
  endSeconds: number;
}

const MIN_GRID_BPM = 20;
const MAX_GRID_BPM = 400;

const usable = (seconds: number, durationSeconds: number) =>
  Number.isFinite(seconds) && seconds >= 0 && seconds <= durationSeconds;

/** Usable times to the millisecond, each once, ascending. */
function timeList(times: Iterable<number>, durationSeconds: number): number[] {
  const kept = new Set<number>();
  for (const seconds of times) {
    if (usable(seconds, durationSeconds)) kept.add(Math.round(seconds * 1000) / 1000);
  }
  return [...kept].sort((a, b) => a - b);
}

function* beats(bpm: number, phaseSeconds: number, durationSeconds: number): Generator<number> {
  const beat = 60 / bpm;
  // The first whole n whose beat is not before 0; a phase of −0.25 s starts at 0.25 s.
  for (let n = Math.ceil(-phaseSeconds / beat); n * beat + phaseSeconds < durationSeconds; n += 1) {
    const seconds = n * beat + phaseSeconds;
    if (seconds >= 0) yield seconds;
  }
}

export function buildRegionHints(
  layoutKey: string,
  durationSeconds: number,
  markers: readonly { seconds: number }[],
  chords: readonly { start: number; end: number }[],
  leadNotes: readonly PlacedNote[],
  quantization: QuantizationSettings | null | undefined,
): RegionHints {
  const grid =
    quantization &&
    Number.isFinite(quantization.bpm) &&
    quantization.bpm >= MIN_GRID_BPM &&
    quantization.bpm <= MAX_GRID_BPM &&
    Number.isFinite(quantization.phaseSeconds);
  return {
    layoutKey,
    markers: timeList(
      markers.map((marker) => marker.seconds),
      durationSeconds,
    ),
    chords: timeList(
      chords.flatMap((chord) => [chord.start, chord.end]),
      durationSeconds,
    ),
    guides: grid ? timeList(beats(quantization.bpm, quantization.phaseSeconds, durationSeconds), durationSeconds) : [],
    notes: leadNotes
      .filter(
        (note) =>
          usable(note.startSeconds, durationSeconds) &&
          usable(note.endSeconds, durationSeconds) &&
          note.endSeconds > note.startSeconds,
      )
      .map((note) => [note.startSeconds, note.endSeconds]),
  };
}

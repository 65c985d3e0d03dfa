// What is laid over the plot as elements rather than drawn in it: the opening shade of a
// selected note, the colour of its outline and which outlines are too narrow to be elements,
// and the labels of the notes at short spans.
import type { MusicalKey, NoteGain, SungNote } from '../domain/audio';
import { noteName } from '../ui/format';
import type { DisplayedNote } from './noteLayers';
import { NARROW_NOTE_PX } from './noteMarks';
import type { NoteRectangle } from './plotGeometry';
import { degreeColour, inScale, scaleDegree } from './scaleColours';
import { type PitchWindow, type TimeWindow, laneCount } from './viewGeometry';

/** The opening of a note without its own attack lasts this long. */
export const DEFAULT_OPENING_MS = 300;
/** Labels are shown only while the window is at most this long. */
export const MAX_LABEL_SPAN_SECONDS = 16;
/** A note whose visible part is narrower than this share of the window gets no label. */
const MIN_LABEL_SHARE = 0.036;
export const OUTLINE_GREY = 'var(--text-3)';

export interface OpeningIndicator {
  /** The share of the outline, from its left, that the opening covers. */
  fraction: number;
  /** Whether the opening's end lies inside the window, marked by two small triangles. */
  endVisible: boolean;
}

export interface NoteLabel {
  id: string;
  text: string;
  /** The visible start and the note's centre line, as fractions of the plot. */
  left: number;
  centre: number;
}

export function openingIndicator(note: SungNote, durationMs: number | undefined, time: TimeWindow): OpeningIndicator | null {
  const end = time.start + time.span;
  const openingEnd = Math.min(note.endSeconds, note.startSeconds + (durationMs ?? DEFAULT_OPENING_MS) / 1000);
  const from = Math.max(time.start, note.startSeconds);
  const to = Math.min(end, note.endSeconds);
  if (!(to > from)) return null;
  const fraction = Math.max(0, Math.min(1, (openingEnd - from) / (to - from)));
  if (!(fraction > 0)) return null;
  return { fraction, endVisible: openingEnd >= time.start && openingEnd <= end };
}

/**
 * Whether a selected note's outline is too narrow to hold grips or take aim: the plot's
 * canvas paints it then, with the note itself.
 */
export const isNarrowOutline = (box: NoteRectangle, plotWidth: number) => box.width * plotWidth < NARROW_NOTE_PX;

/** Grey for the sung layer and an out-of-scale corrected one; the degree's colour, else the target's or the accent. */
export function outlineColour(shown: DisplayedNote, key: MusicalKey | null): string {
  const layer = shown.active?.note;
  if (!layer || layer === shown.original) return OUTLINE_GREY;
  const degree = scaleDegree(layer.measuredMidi, key);
  if (degree !== null) return degreeColour(degree);
  if (layer === shown.target) return inScale(layer.measuredMidi, key) === false ? OUTLINE_GREY : 'var(--corrected)';
  return inScale(layer.measuredMidi, key) === false ? OUTLINE_GREY : 'var(--accent)';
}

function gainText(gain: number): string {
  return `${gain > 0 ? '+' : ''}${gain} dB`;
}

export function noteLabels(
  notes: readonly DisplayedNote[],
  time: TimeWindow,
  pitch: PitchWindow,
  gains: readonly NoteGain[],
): NoteLabel[] {
  if (!(time.span > 0) || time.span > MAX_LABEL_SPAN_SECONDS) return [];
  const end = time.start + time.span;
  const lanes = laneCount(pitch);
  const gainOf = new Map(gains.map((entry) => [entry.noteId, entry.gainDb]));
  const labels: NoteLabel[] = [];
  for (const shown of notes) {
    const note = shown.active?.note;
    if (!note || note.endSeconds <= time.start || note.startSeconds >= end) continue;
    if (note.measuredMidi < pitch.low - 0.5 || note.measuredMidi > pitch.high + 0.5) continue;
    const from = Math.max(time.start, note.startSeconds);
    if ((Math.min(end, note.endSeconds) - from) / time.span < MIN_LABEL_SHARE) continue;
    const gain = gainOf.get(shown.original.id);
    labels.push({
      id: shown.original.id,
      text: gain ? `${noteName(note.measuredMidi)} · ${gainText(gain)}` : noteName(note.measuredMidi),
      left: (from - time.start) / time.span,
      centre: (pitch.high + 0.5 - note.measuredMidi) / lanes,
    });
  }
  return labels;
}

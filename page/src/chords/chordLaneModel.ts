// What the chord lane draws for a window of the song, and how its edge gestures turn pointer
// travel and arrow keys into chord times.
import { formatClock } from '../ui/format';
import type { MusicalKey } from '../domain/audio';
import type { ChordEdge } from './chordEdits';
import type { SongChord } from './chordTheory';
import { chordName, romanNumeral } from './chordTheory';

/** The lane's beat: its length and the time of one beat, when the lead has a tempo. */
export interface LaneBeat {
  seconds: number;
  origin: number;
}

const TOUCH_TOLERANCE = 1e-6;
const NUDGE_SECONDS = 0.05;
const NUDGE_SHIFT_SECONDS = 0.5;
/** Below this confidence a detected chord is flagged for checking. */
const UNSURE_CONFIDENCE = 0.35;

const toMillis = (seconds: number) => Math.round(seconds * 1000) / 1000;
const snap = (time: number, origin: number, step: number) => toMillis(origin + Math.round((time - origin) / step) * step);

export const isUnsure = (chord: SongChord) => chord.confidence !== undefined && chord.confidence < UNSURE_CONFIDENCE;

export const touchesNext = (chords: readonly SongChord[], index: number) =>
  index + 1 < chords.length && chords[index + 1].start <= chords[index].end + TOUCH_TOLERANCE;

/** The time a dragged edge shows: eighth notes with a beat, else (or with Alt) free to the millisecond. */
export function dragTime(edgeTime: number, dx: number, width: number, span: number, beat: LaneBeat | null, free: boolean): number {
  const time = edgeTime + (dx / width) * span;
  return free || !beat ? toMillis(time) : snap(time, beat.origin, beat.seconds / 2);
}

/** The time an arrow key moves an edge to: quarter beats (whole beats with Shift), else 50 ms (500 ms). */
export function nudgeTime(edgeTime: number, direction: 1 | -1, shift: boolean, beat: LaneBeat | null): number {
  if (!beat) return toMillis(edgeTime + direction * (shift ? NUDGE_SHIFT_SECONDS : NUDGE_SECONDS));
  const step = shift ? beat.seconds : beat.seconds / 4;
  return snap(edgeTime + direction * step, beat.origin, step);
}

export interface LaneBlock {
  index: number;
  left: number;
  right: number;
  label: string;
  title: string;
  name: string;
  numeral: string | null;
  unsure: boolean;
  yours: boolean;
}

export function laneBlocks(chords: readonly SongChord[], start: number, span: number, key: MusicalKey | null): LaneBlock[] {
  const blocks: LaneBlock[] = [];
  chords.forEach((chord, index) => {
    if (!(chord.end > start && chord.start < start + span)) return;
    const name = chordName(chord, key);
    const numeral = romanNumeral(chord, key);
    const unsure = isUnsure(chord);
    const yours = chord.confidence === undefined;
    const from = formatClock(chord.start);
    const to = formatClock(chord.end);
    const label = `${name}${numeral ? `, ${numeral}` : ''}, ${from} to ${to}${unsure ? ', worth checking' : ''}`;
    const note = unsure ? ' · the detector was unsure; check it' : yours ? ' · set by you' : '';
    const title = `${name}${numeral ? ` · ${numeral}` : ''} · ${from}–${to}${note}`;
    const left = Math.max(0, (chord.start - start) / span);
    const right = Math.min(1, (chord.end - start) / span);
    blocks.push({ index, left, right, label, title, name, numeral, unsure, yours });
  });
  return blocks;
}

export interface LaneEdge {
  index: number;
  edge: ChordEdge;
  time: number;
  label: string;
  title: string;
}

const EDGE_HINT = ' · drag to change the length (snaps to eighth notes; Alt places it freely), arrow keys nudge';

export function laneEdges(chords: readonly SongChord[], start: number, span: number, key: MusicalKey | null): LaneEdge[] {
  const inside = (time: number) => time >= start && time <= start + span;
  const edges: LaneEdge[] = [];
  chords.forEach((chord, index) => {
    if (!(chord.end > start && chord.start < start + span)) return;
    const name = chordName(chord, key);
    const previous = chords[index - 1];
    if ((!previous || previous.end < chord.start - TOUCH_TOLERANCE) && inside(chord.start)) {
      const time = formatClock(chord.start);
      edges.push({ index, edge: 'start', time: chord.start, label: `Start of ${name}`, title: `${name} at ${time}${EDGE_HINT}` });
    }
    if (inside(chord.end)) {
      const time = formatClock(chord.end);
      const touching = touchesNext(chords, index);
      const nextName = touching ? chordName(chords[index + 1], key) : '';
      edges.push({
        index,
        edge: 'end',
        time: chord.end,
        label: touching ? `Boundary between ${name} and ${nextName}` : `End of ${name}`,
        title: `${touching ? `${name} → ${nextName}` : name} at ${time}${EDGE_HINT}`,
      });
    }
  });
  return edges;
}

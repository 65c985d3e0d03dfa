// The song's chords as the page keeps them: names, tones and degrees of a chord in a key, the
// check a chord list passes before a session opens, and the cells of the circle-of-fifths picker.
import type { MusicalKey } from '../domain/audio';
import { PITCH_CLASSES } from '../domain/audio';
import type { ChordQuality, SongChord } from '../domain/session';
import { CHORD_INTERVALS, MAJOR_DEGREES, MINOR_DEGREES } from '../analysis/chords';

export type { ChordQuality, SongChord };

/** One chord on the recording's timeline as harmony requests send it. */
export interface ChordSpan {
  start: number;
  end: number;
  root: number;
  tones: number[];
}

export type ChordFamily = 'maj' | 'min' | 'dim';

/** The order of the dialog's type buttons. */
export const QUALITIES: readonly ChordQuality[] = ['maj', 'min', 'dim', '7', 'maj7', 'm7', 'sus2', 'sus4', 'add9'];

const SUFFIX: Record<ChordQuality, string> = {
  maj: '',
  min: 'm',
  '7': '7',
  maj7: 'maj7',
  m7: 'm7',
  sus2: 'sus2',
  sus4: 'sus4',
  add9: 'add9',
  dim: 'dim',
};

export const LONG_NAMES: Record<ChordQuality, string> = {
  maj: 'Major',
  min: 'Minor',
  '7': 'Dominant 7th',
  maj7: 'Major 7th',
  m7: 'Minor 7th',
  sus2: 'Sus2',
  sus4: 'Sus4',
  add9: 'Add 9',
  dim: 'Diminished',
};

export const RINGS: readonly ChordFamily[] = ['maj', 'min', 'dim'];
export const RING_WORDS: Record<ChordFamily, string> = { maj: 'major', min: 'minor', dim: 'diminished' };
export const RING_SUFFIXES: Record<ChordFamily, string> = { maj: '', min: 'm', dim: '°' };
const RING_OFFSETS: Record<ChordFamily, number> = { maj: 0, min: 9, dim: 11 };

const FLAT_NAMES = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'] as const;
const FLAT_KEYS = new Set([
  'F major',
  'A# major',
  'D# major',
  'G# major',
  'C# major',
  'D minor',
  'G minor',
  'C minor',
  'F minor',
  'A# minor',
  'D# minor',
]);
const NUMERALS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII'] as const;

export const MAX_CHORDS = 4000;
/** How far before zero, and past the recording's end, a saved chord may lie. */
export const CHORD_MARGIN_SECONDS = 60;
const OVERLAP_TOLERANCE = 1e-6;

const pitchClass = (pc: number) => ((pc % 12) + 12) % 12;
const tonicClass = (key: MusicalKey) => PITCH_CLASSES.indexOf(key.tonic);
const hasTonality = (key: MusicalKey | null | undefined): key is MusicalKey => !!key && key.scale !== 'chromatic';

export function familyOf(quality: ChordQuality): ChordFamily {
  if (quality === 'dim') return 'dim';
  return quality === 'min' || quality === 'm7' ? 'min' : 'maj';
}

export function spellPitchClass(pc: number, key: MusicalKey | null | undefined): string {
  const flats = !!key && FLAT_KEYS.has(`${key.tonic} ${key.scale}`);
  return (flats ? FLAT_NAMES : PITCH_CLASSES)[pitchClass(pc)];
}

export function tonicName(key: MusicalKey): string {
  return spellPitchClass(tonicClass(key), key);
}

export function keyLabel(key: MusicalKey): string {
  return `${tonicName(key)} ${key.scale}`;
}

export function chordName(chord: Pick<SongChord, 'root' | 'quality'>, key: MusicalKey | null | undefined): string {
  return spellPitchClass(chord.root, key) + SUFFIX[chord.quality];
}

export function chordTones(chord: Pick<SongChord, 'root' | 'quality'>): number[] {
  return CHORD_INTERVALS[chord.quality].map((interval) => pitchClass(chord.root + interval));
}

export function romanNumeral(chord: Pick<SongChord, 'root' | 'quality'>, key: MusicalKey | null | undefined): string | null {
  if (!hasTonality(key)) return null;
  const degrees = key.scale === 'major' ? MAJOR_DEGREES : MINOR_DEGREES;
  const degree = degrees.indexOf(pitchClass(chord.root - tonicClass(key)));
  if (degree < 0) return null;
  const numeral = NUMERALS[degree];
  const family = familyOf(chord.quality);
  if (family === 'dim') return `${numeral.toLowerCase()}°`;
  return family === 'min' ? numeral.toLowerCase() : numeral;
}

export function toChordSpans(chords: readonly SongChord[]): ChordSpan[] {
  return chords.map((chord) => ({ start: chord.start, end: chord.end, root: chord.root, tones: chordTones(chord) }));
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Whether a saved chord list can be trusted against a lead recording of this duration. */
export function validateChords(value: unknown, durationSeconds: number): value is SongChord[] {
  if (!Array.isArray(value) || value.length > MAX_CHORDS) return false;
  let previousEnd = -Infinity;
  for (const [index, chord] of value.entries()) {
    if (!isRecord(chord)) return false;
    const { start, end, root, quality, confidence } = chord;
    if (typeof start !== 'number' || typeof end !== 'number' || !Number.isFinite(start) || !Number.isFinite(end)) return false;
    if (!(end > start) || start < previousEnd - OVERLAP_TOLERANCE) return false;
    if (index === 0 && start < -CHORD_MARGIN_SECONDS) return false;
    if (!(end <= durationSeconds + CHORD_MARGIN_SECONDS)) return false;
    if (!Number.isInteger(root) || (root as number) < 0 || (root as number) > 11) return false;
    if (typeof quality !== 'string' || !(quality in CHORD_INTERVALS)) return false;
    if (confidence !== undefined && !(typeof confidence === 'number' && confidence >= 0 && confidence <= 1)) return false;
    previousEnd = end;
  }
  return true;
}

export interface CircleCell {
  root: number;
  ring: ChordFamily;
  step: number;
  numeral: string | null;
}

export const cellId = (cell: Pick<CircleCell, 'ring' | 'step'>) => `${cell.ring}-${cell.step}`;

const NUMBERED_STEPS: Record<ChordFamily, readonly number[]> = { maj: [0, 1, 11], min: [0, 1, 11], dim: [0] };

/** The 36 cells, ring by ring, with the key's relative major at the top. */
export function circleCells(key: MusicalKey | null | undefined): CircleCell[] {
  const keyed = hasTonality(key);
  const top = keyed ? pitchClass(tonicClass(key) + (key.scale === 'minor' ? 3 : 0)) : 0;
  return RINGS.flatMap((ring) =>
    Array.from({ length: 12 }, (_, step) => {
      const root = pitchClass(top + 7 * step + RING_OFFSETS[ring]);
      const numbered = keyed && NUMBERED_STEPS[ring].includes(step);
      return { root, ring, step, numeral: numbered ? romanNumeral({ root, quality: ring }, key) : null };
    }),
  );
}

/** The chord a click on a cell makes: a quality of the cell's family survives the move. */
export function pickCell(
  edited: Pick<SongChord, 'root' | 'quality'>,
  cell: Pick<CircleCell, 'root' | 'ring'>,
): { root: number; quality: ChordQuality } {
  return { root: cell.root, quality: familyOf(edited.quality) === cell.ring ? edited.quality : cell.ring };
}

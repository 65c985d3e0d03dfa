// Lanes and notes coloured by the song's key: which pitches are in the scale, their degree,
// the degree's colour and solfège syllable.
import { type MusicalKey, PITCH_CLASSES } from '../domain/audio';

const SCALES = {
  major: { degrees: [0, 2, 4, 5, 7, 9, 11], syllables: ['Do', 'Re', 'Mi', 'Fa', 'So', 'La', 'Ti'] },
  minor: { degrees: [0, 2, 3, 5, 7, 8, 10], syllables: ['Do', 'Re', 'Me', 'Fa', 'So', 'Le', 'Te'] },
} as const;

/** Red, green and blue of each scale degree, shared by lanes, notes, outlines and the legend. */
export const DEGREE_COLOURS: readonly (readonly [number, number, number])[] = [
  [223, 82, 93],
  [220, 132, 47],
  [181, 159, 35],
  [64, 165, 105],
  [48, 151, 196],
  [124, 107, 212],
  [199, 91, 174],
];

export interface ScaleChip {
  degree: number;
  syllable: string;
  note: string;
}

const positiveMod = (value: number, n: number) => ((value % n) + n) % n;

function relativeClass(pitch: number, key: MusicalKey): number {
  return positiveMod(Math.round(pitch) - PITCH_CLASSES.indexOf(key.tonic), 12);
}

export function inScale(pitch: number, key: MusicalKey | null | undefined): boolean | null {
  if (!key) return null;
  if (key.scale === 'chromatic') return true;
  return (SCALES[key.scale].degrees as readonly number[]).includes(relativeClass(pitch, key));
}

export function scaleDegree(pitch: number, key: MusicalKey | null | undefined): number | null {
  if (!key || key.scale === 'chromatic' || !Number.isFinite(pitch)) return null;
  const degree = (SCALES[key.scale].degrees as readonly number[]).indexOf(relativeClass(pitch, key));
  return degree < 0 ? null : degree;
}

export function degreeSyllable(degree: number, key: MusicalKey): string | null {
  return key.scale === 'chromatic' ? null : SCALES[key.scale].syllables[degree] ?? null;
}

/** A degree's colour as a CSS colour, at the given opacity. */
export function degreeColour(degree: number, alpha = 1): string {
  const [r, g, b] = DEGREE_COLOURS[degree];
  return alpha === 1 ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

/** The eight chips of a major or minor scale legend: the seven degrees and the octave. */
export function scaleLegend(key: MusicalKey | null | undefined): ScaleChip[] {
  if (!key || key.scale === 'chromatic') return [];
  const { degrees, syllables } = SCALES[key.scale];
  const tonic = PITCH_CLASSES.indexOf(key.tonic);
  const chips = degrees.map((step, degree) => ({
    degree,
    syllable: syllables[degree],
    note: PITCH_CLASSES[(tonic + step) % 12],
  }));
  return [...chips, { degree: 0, syllable: syllables[0], note: `${key.tonic} \u2191` }];
}

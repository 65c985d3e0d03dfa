// The texts around the plot: the timeline's accessible summary, the titles of the overlay
// switches and the key column's lane labels.
import type { MusicalKey, PitchFrame } from '../domain/audio';
import { formatClock, noteName } from '../ui/format';
import type { RenderPitch } from './noteLayers';
import { degreeSyllable, scaleDegree } from './scaleColours';

export interface TimelineSummary {
  /** None before an analysis. */
  noteCount: number | null;
  start: number;
  end: number;
  showOriginal: boolean;
  showCorrected: boolean;
  renderPitch: RenderPitch | null;
  musicalKey: MusicalKey | null;
  overrideCount: number;
}

export function timelineLabel(summary: TimelineSummary): string {
  if (summary.noteCount === null) return 'Pitch timeline, empty';
  const parts = [
    `Pitch timeline from ${formatClock(summary.start)} to ${formatClock(summary.end)}, with ${summary.noteCount} sung notes, ` +
      (summary.showOriginal ? 'original pitch visible' : 'original pitch hidden'),
  ];
  if (summary.renderPitch && summary.showCorrected) {
    parts.push(summary.renderPitch.stale ? 'previous corrected pitch visible' : 'measured corrected pitch visible');
  }
  if (summary.musicalKey) parts.push(`${summary.musicalKey.tonic} ${summary.musicalKey.scale} highlighted`);
  if (summary.overrideCount > 0) parts.push(`${summary.overrideCount} with your decisions`);
  return parts.join(', ');
}

export function correctedSwitchTitle(renderPitch: RenderPitch | null, guideCount: number): string {
  if (guideCount > 0) return 'Edited pitch preview · Measured pitch follows the applied correction';
  if (renderPitch?.stale) return 'Corrected pitch follows the applied correction';
  if (renderPitch && !renderPitch.frames.some((frame: PitchFrame) => frame.frequencyHz != null)) {
    return 'No voiced pitch detected in the corrected recording';
  }
  return 'Show corrected pitch';
}

export interface KeyLane {
  midi: number;
  note: string;
  syllable: string | null;
  title: string;
}

export function keyLane(midi: number, key: MusicalKey | null): KeyLane {
  const note = noteName(midi);
  const degree = scaleDegree(midi, key);
  const syllable = degree !== null && key ? degreeSyllable(degree, key) : null;
  return { midi, note, syllable, title: syllable ? `${note} · ${syllable}` : note };
}

export function keyNotice(key: MusicalKey): string {
  return (
    `Notes and lanes follow ${key.tonic} ${key.scale}. Grey notes: outside this scale. Dashed outlines show before; ` +
    'coloured bars show measured after. Unmeasurable notes keep only their before outline.'
  );
}

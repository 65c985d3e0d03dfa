// What the frame hands the player, derived from the lead's state: the note gains baked into
// the kept render and the ones wanted now, and the beat grid the click follows.
import type { ClickGrid } from '../audio/clickPlayer';
import type { NoteGainRegion } from '../audio/noteGainEnvelope';
import { baseNoteGainRegions } from '../audio/noteGainRegions';
import type { NoteGainInput } from '../audio/playbackTransport';
import type { NoteGain, PitchAnalysis, QuantizationSettings } from '../domain/audio';
import { effectiveAnalysis, type KeptRender, type VocalSettings } from '../domain/session';
import { barOneSeconds, type Meter, type ShortBar } from '../roll/meter';

const NO_REGIONS: readonly NoteGainRegion[] = Object.freeze([]);
const NO_GAINS: readonly NoteGain[] = Object.freeze([]);

/** The note-gain regions baked into the kept render, where the render placed its notes. */
export function bakedGainRegions(
  analysis: PitchAnalysis | null,
  kept: KeptRender | undefined,
  sampleRateHz: number | undefined,
): readonly NoteGainRegion[] {
  if (!analysis || !kept) return NO_REGIONS;
  return baseNoteGainRegions(effectiveAnalysis(analysis, kept.settings).notes, kept.settings, kept.render, sampleRateHz);
}

/** The gains wanted now: the stored ones, with a volume drag's live gains in place of theirs. */
export function noteGainInput(
  renderId: string | null,
  base: readonly NoteGainRegion[],
  settings: VocalSettings,
  ids: readonly string[],
  volumePreview: readonly NoteGain[] | null = null,
): NoteGainInput {
  const stored = settings.noteGain ?? NO_GAINS;
  if (!volumePreview) return { renderId, base, desired: stored, ids };
  const previewed = new Set(volumePreview.map((entry) => entry.noteId));
  return { renderId, base, desired: [...stored.filter((entry) => !previewed.has(entry.noteId)), ...volumePreview], ids };
}

/** The click's grid: the quantization tempo or 120 BPM, bar one moved by the bar offset. */
export function clickGrid(
  quantization: QuantizationSettings | null | undefined,
  meter: Meter | null,
  shortBars: readonly ShortBar[] | null,
  barOffsetBeats = 0,
): ClickGrid {
  const bpm = quantization?.bpm ?? 120;
  return {
    bpm,
    phaseSeconds: barOneSeconds(quantization?.phaseSeconds ?? 0, bpm, barOffsetBeats),
    beatsPerBar: meter?.numerator ?? 4,
    meter,
    shortBars,
  };
}

// Where each note of the playing render lies and what gain it carries: the core's
// placement rules of note gain, so that the live correction lines up with the render.
import type { CorrectedAudio, NoteGain, SungNote, TuningSettings } from '../domain/audio';
import { isLegacy, type NoteGainRegion } from './noteGainEnvelope';

const PLACEMENT_TOLERANCE_SECONDS = 1e-8;

export function baseNoteGainRegions(
  notes: readonly SungNote[],
  renderSettings: Pick<TuningSettings, 'noteLengths' | 'noteGain'>,
  render: Pick<CorrectedAudio, 'timingMoves' | 'noteGainEnvelopeVersion'>,
  sampleRateHz?: number,
): NoteGainRegion[] {
  return notes.map((note) => {
    const move = render.timingMoves.find(
      (m) =>
        m.sourceStartSeconds !== undefined &&
        m.sourceEndSeconds !== undefined &&
        note.startSeconds >= m.sourceStartSeconds - PLACEMENT_TOLERANCE_SECONDS &&
        note.endSeconds <= m.sourceEndSeconds + PLACEMENT_TOLERANCE_SECONDS,
    );
    const startSeconds = move ? note.startSeconds + (move.targetSeconds - move.sourceSeconds) : note.startSeconds;
    const length = renderSettings.noteLengths?.find((l) => l.noteId === note.id);
    const endSeconds = startSeconds + (length ? length.durationSeconds : note.endSeconds - note.startSeconds);
    const gain = renderSettings.noteGain?.find((g) => g.noteId === note.id);
    const region: NoteGainRegion = { noteId: note.id, startSeconds, endSeconds, gainDb: gain ? gain.gainDb : 0 };
    if (render.noteGainEnvelopeVersion !== undefined) region.envelopeVersion = render.noteGainEnvelopeVersion;
    if (sampleRateHz !== undefined) region.sampleRateHz = sampleRateHz;
    return region;
  });
}

/** The regions whose live gain differs from what the render carries, sorted by start. */
export function desiredNoteGainRegions(
  base: readonly NoteGainRegion[],
  desired: readonly NoteGain[],
  noteIds: Iterable<string>,
): NoteGainRegion[] {
  const ids = new Set(noteIds);
  const wanted = new Map<string, number>();
  for (const d of desired) wanted.set(d.noteId, d.gainDb); // the last entry of a note counts
  return base
    .filter((r) => ids.has(r.noteId))
    .map((r) => ({ ...r, desiredDb: wanted.get(r.noteId) ?? 0 }))
    .filter((r) => r.desiredDb !== r.gainDb || (isLegacy(r) && r.gainDb !== 0))
    .sort((a, b) => a.startSeconds - b.startSeconds);
}

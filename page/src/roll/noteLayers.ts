// Each sung note in up to three layers: as sung, as measured in the corrected render, and as
// the user asked for it; and previews of how edited notes will sound before the next render.
import type { CorrectedAudio, NoteLength, NoteOverride, NoteTiming, PitchFrame, SungNote } from '../domain/audio';
import { firstFrameAtOrAfter } from '../domain/noteEdits';
import { hzToMidi } from '../domain/pitch';
import type { VocalSettings } from '../domain/session';
import type { RenderView } from '../domain/sessionView';
import { curveFrames, isVoicedFrame } from './pitchCurves';

export interface RenderPitch {
  audio: CorrectedAudio;
  frames: PitchFrame[];
  stale: boolean;
}

/** A note's values while a drag moves it; they win over its stored edits. */
export interface DragValue {
  noteId: string;
  midi?: number;
  offset?: number;
  duration?: number;
}

export interface ActiveLayer {
  note: SungNote;
  /** In plot units: a target bar is 14 high, the other layers 8. */
  height: number;
}

export interface DisplayedNote {
  original: SungNote;
  corrected: SungNote | null;
  target: SungNote | null;
  active: ActiveLayer | null;
  offset: number | null;
  effective: SungNote;
}

export interface EditedPitchGuides {
  guides: PitchFrame[][];
  /** The stretches of the render, in seconds, whose measured pitch an edit has made stale. */
  blanks: [number, number][];
}

export const TARGET_HEIGHT = 14;
export const NOTE_HEIGHT = 8;
const MIDDLE_FROM = 0.2;
const MIDDLE_TO = 0.8;
const MIN_MIDDLE_FRAMES = 3;
const MIN_MIDDLE_COVER = 0.3;
const SAME_LENGTH_SECONDS = 1e-4;

export function renderPitch(view: RenderView, assetId: string): RenderPitch | null {
  if (view.kind !== 'current' && view.kind !== 'stale') return null;
  const audio = view.render;
  if (audio.assetId !== assetId || audio.pitchFrames.length === 0) return null;
  return { audio, frames: audio.pitchFrames, stale: view.kind === 'stale' };
}

const sortedByTime = (frames: readonly PitchFrame[]) =>
  frames.every((frame, i) => Number.isFinite(frame.timeSeconds) && (i === 0 || frames[i - 1].timeSeconds <= frame.timeSeconds));

function framesIn(frames: readonly PitchFrame[], sorted: boolean, from: number, to: number): readonly PitchFrame[] {
  if (!sorted) return frames.filter((frame) => frame.timeSeconds >= from && frame.timeSeconds < to);
  return frames.slice(firstFrameAtOrAfter(frames, from), firstFrameAtOrAfter(frames, to));
}

function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Each note's entry, the first where a list names a note twice; a long song has thousands of both. */
function byNote<T extends { noteId: string }>(list: readonly T[] | undefined): Map<string, T> {
  const entries = new Map<string, T>();
  for (const entry of list ?? []) if (!entries.has(entry.noteId)) entries.set(entry.noteId, entry);
  return entries;
}

/** Each note where the render placed it, carrying the pitch measured there. */
export function correctedNotes(
  notes: readonly SungNote[],
  audio: CorrectedAudio | null | undefined,
  renderedLengths: readonly NoteLength[] = [],
): Map<string, SungNote> {
  const result = new Map<string, SungNote>();
  if (!audio || audio.pitchFrames.length === 0) return result;
  // An older render reported moves without their source stretch: nothing can be placed.
  const moves = audio.timingMoves;
  if (moves.some((move) => typeof move.sourceStartSeconds !== 'number' || typeof move.sourceEndSeconds !== 'number')) {
    return result;
  }
  const frames = curveFrames(audio.pitchFrames);
  const sorted = sortedByTime(frames);
  const lengthOf = byNote(renderedLengths);
  for (const note of notes) {
    const sung = note.endSeconds - note.startSeconds;
    const length = lengthOf.get(note.id)?.durationSeconds ?? sung;
    const middleStart = note.startSeconds + MIDDLE_FROM * sung;
    const middleEnd = note.endSeconds - MIDDLE_FROM * sung;
    const holding = moves.find((m) => m.sourceStartSeconds <= middleStart && m.sourceEndSeconds >= middleEnd);
    if (!holding && moves.some((m) => m.sourceStartSeconds < middleEnd && m.sourceEndSeconds > middleStart)) continue;
    const shift = holding ? holding.targetSeconds - holding.sourceSeconds : 0;
    const start = note.startSeconds + shift;
    const inside = framesIn(frames, sorted, start + MIDDLE_FROM * length, start + MIDDLE_TO * length);
    if (inside.length < MIN_MIDDLE_FRAMES) continue;
    if (inside[inside.length - 1].timeSeconds - inside[0].timeSeconds < MIN_MIDDLE_COVER * length) continue;
    result.set(note.id, {
      ...note,
      startSeconds: start,
      endSeconds: start + length,
      measuredMidi: median(inside.map((frame) => hzToMidi(frame.frequencyHz!))),
    });
  }
  return result;
}

const moved = (note: SungNote, start: number, length: number, midi = note.measuredMidi): SungNote => ({
  ...note,
  startSeconds: start,
  endSeconds: start + length,
  measuredMidi: midi,
});

export function displayedNotes(
  notes: readonly SungNote[],
  corrected: ReadonlyMap<string, SungNote>,
  overrides: readonly NoteOverride[],
  timing: readonly NoteTiming[] = [],
  lengths: readonly NoteLength[] = [],
  drags: readonly DragValue[] = [],
  showOriginal = true,
  showCorrected = true,
): DisplayedNote[] {
  const overrideOf = byNote(overrides);
  const lengthOf = byNote(lengths);
  const dragOf = byNote(drags);
  const timingOf = byNote(timing);
  return notes.map((note) => {
    const override = overrideOf.get(note.id);
    const lengthEntry = lengthOf.get(note.id);
    const drag = dragOf.get(note.id);
    const offset = drag?.offset ?? timingOf.get(note.id)?.offsetSeconds ?? null;
    const length = drag?.duration ?? lengthEntry?.durationSeconds ?? note.endSeconds - note.startSeconds;
    const correctedNote = corrected.get(note.id) ?? null;
    const base = correctedNote ?? note;
    const targeted = override?.mode === 'target';
    const wanted =
      drag?.midi ?? (override ? (override.mode === 'target' ? override.midi : null) : note.suggestedMidi ?? null);
    const hasTarget =
      drag !== undefined ||
      targeted ||
      offset !== null ||
      lengthEntry !== undefined ||
      (!correctedNote && wanted !== null && wanted !== Math.round(note.measuredMidi));
    const start = offset !== null ? note.startSeconds + offset : base.startSeconds;
    const pitch = drag !== undefined || targeted || offset === null ? wanted : base.measuredMidi;
    const target = hasTarget ? moved(base, start, length, pitch ?? base.measuredMidi) : null;
    const correctedLayer =
      showCorrected && correctedNote && Math.abs(correctedNote.endSeconds - correctedNote.startSeconds - length) <= SAME_LENGTH_SECONDS
        ? correctedNote
        : null;
    const active: ActiveLayer | null = target
      ? { note: target, height: TARGET_HEIGHT }
      : correctedLayer
        ? { note: correctedLayer, height: NOTE_HEIGHT }
        : showOriginal
          ? { note, height: NOTE_HEIGHT }
          : null;
    const shown = showCorrected ? base : note;
    return {
      original: note,
      corrected: correctedLayer,
      target,
      active,
      offset,
      effective: target ?? moved(shown, offset !== null ? note.startSeconds + offset : shown.startSeconds, length),
    };
  });
}

/** The frames from one time to another, found by halving: frames come in time order. */
function framesWithin(frames: readonly PitchFrame[], from: number, to: number): readonly PitchFrame[] {
  const first = firstFrameAtOrAfter(frames, from);
  let last = first;
  while (last < frames.length && frames[last].timeSeconds <= to) last += 1;
  return frames.slice(first, last);
}

/**
 * The render's frames with the stretches blanked, or the render's own list when none is: the
 * same blanks give equal lists, so a caller keyed on them keeps its curve through a pitch drag.
 */
export function measuredFrames(renderFrames: readonly PitchFrame[], blanks: readonly (readonly [number, number])[]): readonly PitchFrame[] {
  if (blanks.length === 0) return renderFrames;
  const frames = renderFrames.slice();
  for (const [from, to] of blanks) {
    for (let i = firstFrameAtOrAfter(frames, from); i < frames.length && frames[i].timeSeconds <= to; i += 1) {
      if (frames[i].frequencyHz != null) frames[i] = { ...frames[i], frequencyHz: null };
    }
  }
  return frames;
}

const targetOf = (override: NoteOverride | undefined) => (override?.mode === 'target' ? override.midi : undefined);

/**
 * Predicted pitch for notes edited since the last render: the base note's frames moved,
 * stretched and transposed as the edit asks. The measured curve loses both the old and the
 * new stretch, so the preview is not drawn over a curve that no longer applies.
 */
export function editedPitchGuides(
  notes: readonly SungNote[],
  analysisFrames: readonly PitchFrame[],
  renderFrames: readonly PitchFrame[],
  corrected: ReadonlyMap<string, SungNote>,
  overrides: readonly NoteOverride[],
  timing: readonly NoteTiming[] = [],
  renderedSettings: VocalSettings | null = null,
  drags: readonly DragValue[] = [],
  lengths: readonly NoteLength[] = [],
): EditedPitchGuides {
  const guides: PitchFrame[][] = [];
  const blanks: [number, number][] = [];
  const dragOf = byNote(drags);
  const overrideOf = byNote(overrides);
  const renderedOverrideOf = byNote(renderedSettings?.noteOverrides);
  const timingOf = byNote(timing);
  const renderedTimingOf = byNote(renderedSettings?.noteTiming);
  const lengthOf = byNote(lengths);
  // A note differs from its render only through an entry in one of these lists (the render's
  // placed lengths come from its settings' lengths), so the rest of a long song is skipped.
  const named = new Set<string>();
  for (const list of [drags, overrides, timing, lengths, renderedSettings?.noteOverrides, renderedSettings?.noteTiming, renderedSettings?.noteLengths]) {
    for (const entry of list ?? []) named.add(entry.noteId);
  }
  for (const note of notes) {
    if (!named.has(note.id)) continue;
    const correctedNote = corrected.get(note.id);
    const base = correctedNote ?? note;
    const drag = dragOf.get(note.id);
    const current = targetOf(overrideOf.get(note.id));
    const rendered = targetOf(renderedOverrideOf.get(note.id));
    const storedOffset = timingOf.get(note.id)?.offsetSeconds;
    const renderedOffset = renderedTimingOf.get(note.id)?.offsetSeconds;
    const pitchChanged =
      drag?.midi !== undefined || (current !== undefined && (!correctedNote || current !== rendered));
    const timingChanged =
      drag?.offset !== undefined || (storedOffset !== undefined && (!correctedNote || storedOffset !== renderedOffset));
    const baseLength = base.endSeconds - base.startSeconds;
    const length = drag?.duration ?? lengthOf.get(note.id)?.durationSeconds ?? note.endSeconds - note.startSeconds;
    const lengthChanged = Math.abs(length - baseLength) > 1e-6;
    if (!pitchChanged && !timingChanged && !lengthChanged) continue;
    const shift = pitchChanged ? (drag?.midi ?? current!) - (rendered ?? base.measuredMidi) : 0;
    const offset = drag?.offset ?? storedOffset;
    const wait = offset !== undefined ? note.startSeconds + offset - base.startSeconds : 0;
    if (Math.abs(shift) < 1e-9 && Math.abs(wait) < 1e-9 && !lengthChanged) continue;
    const source = correctedNote ? renderFrames : analysisFrames;
    const ratio = 2 ** (shift / 12);
    const stretch = baseLength > 0 ? length / baseLength : 1;
    const guide = framesWithin(source, base.startSeconds, base.endSeconds).map((frame) => ({
        ...frame,
        timeSeconds: base.startSeconds + wait + (frame.timeSeconds - base.startSeconds) * stretch,
        frequencyHz: frame.frequencyHz != null ? frame.frequencyHz * ratio : frame.frequencyHz,
      }));
    if (!guide.some(isVoicedFrame)) continue;
    guides.push(guide);
    // Without a render there is nothing to blank.
    if (renderFrames.length === 0) continue;
    blanks.push([base.startSeconds, base.endSeconds], [base.startSeconds + wait, base.startSeconds + wait + length]);
  }
  return { guides, blanks };
}

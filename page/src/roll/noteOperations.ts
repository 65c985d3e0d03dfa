// Note gestures and note-panel actions turned into new settings values. Nothing here keeps
// state or changes its input; the host stores the result as one settings edit.
import type { NoteAttack, NoteOverride, NoteTiming, NoteVibrato, SungNote } from '../domain/audio';
import type { VocalSettings } from '../domain/session';

export type DragAxis = 'time' | 'pitch';

export type TargetOverride = Extract<NoteOverride, { mode: 'target' }>;

export type SelectionEdit =
  | { kind: 'pitch'; overrides: TargetOverride[] }
  | { kind: 'timing'; timing: NoteTiming[] }
  | { kind: 'volume'; ids: string[]; gainDb: number; group?: string }
  | { kind: 'volumeBatch'; gains: { noteId: string; gainDb: number }[] }
  | { kind: 'correction'; ids: string[]; amount: number }
  | { kind: 'originalPitch'; ids: string[] }
  | { kind: 'automaticPitch'; ids: string[] }
  | { kind: 'originalTimingLength'; ids: string[] }
  | { kind: 'automaticTiming'; ids: string[] }
  | { kind: 'opening'; ids: string[]; patch: Partial<Pick<NoteAttack, 'amount' | 'shiftCents' | 'durationMs'>> }
  | { kind: 'resetOpening'; ids: string[] }
  | { kind: 'vibrato'; ids: string[]; value: Pick<NoteVibrato, 'reduction' | 'limitCents'> }
  | { kind: 'resetVibrato'; ids: string[] };

export type DragCommit =
  | { kind: 'pitch'; override: TargetOverride }
  | { kind: 'timing'; noteId: string; offsetSeconds: number }
  | { kind: 'length'; noteId: string; offsetSeconds: number; durationSeconds: number };

export interface NotePose {
  noteId: string;
  midi: number;
  offset: number;
  duration?: number;
}

export interface TimingBounds {
  min: number;
  max: number;
}

export interface TimeRange {
  startSeconds: number;
  endSeconds: number;
}

export interface LoopSelection {
  range: TimeRange;
  ids: string[];
}

type NoteLengthEdit = { noteId: string; durationSeconds: number };

export const DRAG_THRESHOLD_PX = 6;
export const PITCH_REACH_SEMITONES = 2;
export const TIMING_REACH_SECONDS = 0.5;
export const MIN_LOOP_SECONDS = 0.05;
const EMPTY_LOOP_SECONDS = 0.001;
export const NOTE_GAIN_LIMIT_DB = 12;
const DEFAULT_OPENING: Omit<NoteAttack, 'noteId'> = { amount: 0, shiftCents: 0, durationMs: 300 };

const clamp = (value: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, value));

export function dragAxis(dx: number, dy: number): DragAxis | null {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (Math.max(ax, ay) < DRAG_THRESHOLD_PX) return null;
  return ax > ay ? 'time' : 'pitch';
}

function choiceRange(measuredMidi: number): [number, number] {
  return [
    Math.max(0, Math.ceil(measuredMidi - PITCH_REACH_SEMITONES)),
    Math.min(127, Math.floor(measuredMidi + PITCH_REACH_SEMITONES)),
  ];
}

export function pitchChoices(measuredMidi: number): number[] {
  const [lo, hi] = choiceRange(measuredMidi);
  const choices: number[] = [];
  for (let midi = lo; midi <= hi; midi += 1) choices.push(midi);
  return choices;
}

export function pitchFromDrag(
  baseMidi: number,
  dy: number,
  height: number,
  lanes: number,
  measuredMidi: number,
): number {
  const [lo, hi] = choiceRange(measuredMidi);
  return clamp(Math.round(baseMidi - (dy / Math.max(1, height)) * lanes), lo, hi);
}

export function timingBounds(
  note: SungNote,
  notes: readonly SungNote[],
  effectiveTiming: readonly NoteTiming[],
  durationSeconds: number,
  lengths: readonly NoteLengthEdit[] = [],
): TimingBounds {
  let previous: SungNote | null = null;
  let next: SungNote | null = null;
  for (const other of notes) {
    if (other.id === note.id) continue;
    if (other.startSeconds < note.startSeconds) {
      if (!previous || other.endSeconds > previous.endSeconds) previous = other;
    } else if (!next || other.startSeconds < next.startSeconds) {
      next = other;
    }
  }
  const offset = (x: SungNote) => effectiveTiming.find((entry) => entry.noteId === x.id)?.offsetSeconds ?? 0;
  const end = (x: SungNote) =>
    x.startSeconds +
    (lengths.find((entry) => entry.noteId === x.id)?.durationSeconds ?? x.endSeconds - x.startSeconds);
  return {
    min: Math.max(-TIMING_REACH_SECONDS, (previous ? end(previous) + offset(previous) : 0) - note.startSeconds),
    max: Math.min(TIMING_REACH_SECONDS, (next ? next.startSeconds + offset(next) : durationSeconds) - end(note)),
  };
}

export function shiftGroup(
  poses: readonly NotePose[],
  notes: readonly SungNote[],
  effectiveTiming: readonly NoteTiming[],
  durationSeconds: number,
  axis: DragAxis,
  delta: number,
  lengths: readonly NoteLengthEdit[] = [],
): readonly NotePose[] {
  const selected = new Set(poses.map((pose) => pose.noteId));
  const obstacles = notes.filter((note) => !selected.has(note.id));
  let lowest = -Infinity;
  let highest = Infinity;
  for (const pose of poses) {
    const note = notes.find((candidate) => candidate.id === pose.noteId);
    if (!note) continue;
    let lo: number;
    let hi: number;
    if (axis === 'pitch') {
      const [first, last] = choiceRange(note.measuredMidi);
      lo = first - Math.round(pose.midi);
      hi = last - Math.round(pose.midi);
    } else {
      const bounds = timingBounds(note, [note, ...obstacles], effectiveTiming, durationSeconds, lengths);
      lo = bounds.min - pose.offset;
      hi = bounds.max - pose.offset;
    }
    lowest = Math.max(lowest, lo);
    highest = Math.min(highest, hi);
  }
  if (poses.length === 0 || lowest > highest) return poses;
  const wanted = axis === 'pitch' ? Math.round(delta) : delta;
  const u = Math.max(lowest, Math.min(highest, wanted));
  if (!(Math.abs(u) >= 1e-9)) return poses;
  return poses.map((pose) =>
    axis === 'pitch' ? { ...pose, midi: Math.round(pose.midi) + u } : { ...pose, offset: pose.offset + u },
  );
}

export function loopRange(from: number, to: number, duration: number): TimeRange | null {
  if (!Number.isFinite(from) || !Number.isFinite(to) || !Number.isFinite(duration)) return null;
  if (duration < MIN_LOOP_SECONDS) return null;
  let start = clamp(Math.min(from, to), 0, duration);
  let end = clamp(Math.max(from, to), 0, duration);
  if (end - start < EMPTY_LOOP_SECONDS) return null;
  if (end - start < MIN_LOOP_SECONDS) {
    end = Math.min(duration, start + MIN_LOOP_SECONDS);
    start = Math.max(0, end - MIN_LOOP_SECONDS);
  }
  return { startSeconds: start, endSeconds: end };
}

export function notesInRange(notes: readonly SungNote[], a: number, b: number): string[] {
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  return notes.filter((note) => note.endSeconds > lo && note.startSeconds < hi).map((note) => note.id);
}

export function loopSelection(
  notes: readonly SungNote[],
  fromSeconds: number,
  toSeconds: number,
  durationSeconds: number,
): LoopSelection | null {
  const range = loopRange(fromSeconds, toSeconds, durationSeconds);
  return range && { range, ids: notesInRange(notes, range.startSeconds, range.endSeconds) };
}

// List surgery. An absent list stays absent when entries are only removed.

type Keyed = { noteId: string };

function uniqueIds(ids: readonly string[]): string[] {
  return [...new Set(ids)];
}

export function withoutIds<T extends Keyed>(list: readonly T[] | undefined, ids: ReadonlySet<string>): T[] | undefined {
  return list && list.filter((entry) => !ids.has(entry.noteId));
}

/** Entries of other notes keep their order; the new entries follow. */
function replaceEntries<T extends Keyed>(list: readonly T[] | undefined, ids: ReadonlySet<string>, entries: readonly T[]): T[] {
  return [...(list ?? []).filter((entry) => !ids.has(entry.noteId)), ...entries];
}

type NoteLists = Pick<
  VocalSettings,
  'noteOverrides' | 'noteCorrection' | 'noteTiming' | 'noteLengths' | 'noteAttacks' | 'noteVibrato' | 'noteGain'
>;

/** The settings with these lists replaced; a list given as undefined stays (or becomes) absent. */
export function withLists(settings: VocalSettings, lists: Partial<NoteLists>): VocalSettings {
  const next: VocalSettings = { ...settings, ...lists };
  for (const key of Object.keys(lists) as (keyof NoteLists)[]) {
    if (lists[key] === undefined) delete next[key];
  }
  return next;
}

const gainOf = (settings: VocalSettings, noteId: string) =>
  settings.noteGain?.find((entry) => entry.noteId === noteId)?.gainDb ?? 0;

const clampGain = (gainDb: number) => clamp(gainDb, -NOTE_GAIN_LIMIT_DB, NOTE_GAIN_LIMIT_DB);

export function resetPitch(settings: VocalSettings, noteId?: string): VocalSettings {
  if (noteId === undefined) {
    return {
      ...settings,
      correctionAmount: 0,
      noteCorrection: [],
      noteOverrides: [],
      noteAttacks: [],
      noteVibrato: [],
      vibrato: { reduction: 0, limitCents: null },
      vibratoAmount: 1,
      preserveVibrato: true,
    };
  }
  const ids = new Set([noteId]);
  return withLists(settings, {
    noteOverrides: replaceEntries(settings.noteOverrides, ids, [{ noteId, mode: 'unchanged' }]),
    noteCorrection: withoutIds(settings.noteCorrection, ids),
    noteAttacks: withoutIds(settings.noteAttacks, ids),
    noteVibrato: withoutIds(settings.noteVibrato, ids),
  });
}

export function resetTiming(settings: VocalSettings): VocalSettings {
  const next: VocalSettings = { ...settings, noteTiming: [], noteLengths: [] };
  if (settings.quantization) next.quantization = { ...settings.quantization, enabled: false };
  return next;
}

export function applySelectionEdit(settings: VocalSettings, edit: SelectionEdit): VocalSettings {
  switch (edit.kind) {
    case 'pitch':
      return {
        ...settings,
        noteOverrides: replaceEntries(settings.noteOverrides, new Set(edit.overrides.map((o) => o.noteId)), edit.overrides),
      };
    case 'timing':
      return {
        ...settings,
        noteTiming: replaceEntries(settings.noteTiming, new Set(edit.timing.map((t) => t.noteId)), edit.timing),
      };
    case 'volumeBatch': {
      if (edit.gains.every((entry) => gainOf(settings, entry.noteId) === entry.gainDb)) return settings;
      const clamped = new Map<string, number>();
      for (const entry of edit.gains) clamped.set(entry.noteId, clampGain(entry.gainDb));
      const added = [...clamped]
        .filter(([, gainDb]) => gainDb !== 0)
        .map(([noteId, gainDb]) => ({ noteId, gainDb }));
      return { ...settings, noteGain: replaceEntries(settings.noteGain, new Set(clamped.keys()), added) };
    }
    case 'volume': {
      if (edit.ids.every((id) => gainOf(settings, id) === edit.gainDb)) return settings;
      const gainDb = clampGain(edit.gainDb);
      const added = edit.gainDb === 0 ? [] : uniqueIds(edit.ids).map((noteId) => ({ noteId, gainDb }));
      return { ...settings, noteGain: replaceEntries(settings.noteGain, new Set(edit.ids), added) };
    }
    case 'correction': {
      const ids = new Set(edit.ids);
      const amount = clamp(edit.amount, 0, 1);
      return {
        ...settings,
        noteOverrides: settings.noteOverrides.filter((o) => !(o.mode === 'unchanged' && ids.has(o.noteId))),
        noteCorrection: replaceEntries(
          settings.noteCorrection,
          ids,
          uniqueIds(edit.ids).map((noteId) => ({ noteId, amount })),
        ),
      };
    }
    case 'originalPitch':
      return edit.ids.reduce<VocalSettings>((next, id) => resetPitch(next, id), settings);
    case 'automaticPitch': {
      const ids = new Set(edit.ids);
      return withLists(settings, {
        noteOverrides: settings.noteOverrides.filter((o) => !ids.has(o.noteId)),
        noteCorrection: withoutIds(settings.noteCorrection, ids),
        noteAttacks: withoutIds(settings.noteAttacks, ids),
        noteVibrato: withoutIds(settings.noteVibrato, ids),
      });
    }
    case 'originalTimingLength': {
      const ids = new Set(edit.ids);
      return withLists(settings, {
        noteTiming: replaceEntries(settings.noteTiming, ids, uniqueIds(edit.ids).map((noteId) => ({ noteId, offsetSeconds: 0 }))),
        noteLengths: withoutIds(settings.noteLengths, ids),
      });
    }
    case 'automaticTiming':
      return withLists(settings, { noteTiming: withoutIds(settings.noteTiming, new Set(edit.ids)) });
    case 'opening': {
      const ids = new Set(edit.ids);
      const entries = uniqueIds(edit.ids).map((noteId) => ({
        ...DEFAULT_OPENING,
        ...settings.noteAttacks?.find((entry) => entry.noteId === noteId),
        ...edit.patch,
        noteId,
      }));
      return { ...settings, noteAttacks: replaceEntries(settings.noteAttacks, ids, entries) };
    }
    case 'resetOpening':
      return withLists(settings, { noteAttacks: withoutIds(settings.noteAttacks, new Set(edit.ids)) });
    case 'vibrato': {
      const entries = uniqueIds(edit.ids).map((noteId) => ({ noteId, ...edit.value }));
      return { ...settings, noteVibrato: replaceEntries(settings.noteVibrato, new Set(edit.ids), entries) };
    }
    case 'resetVibrato':
      return withLists(settings, { noteVibrato: withoutIds(settings.noteVibrato, new Set(edit.ids)) });
  }
}

// The piano roll's pointer gestures over the plot and the ruler: a length drag on a selected
// note's grip, a note drag that locks to pitch or time, a marquee that selects and loops, and
// the click that selects and seeks. A gesture shows drag values until it ends; only a release
// commits, and every other end leaves no trace.
import { type KeyboardEvent, type MouseEvent, type PointerEvent, useEffect, useRef, useState } from 'react';
import type { NoteLength, NoteOverride, NoteTiming, SungNote } from '../domain/audio';
import type { DragValue } from './noteLayers';
import {
  type DragAxis,
  type DragCommit,
  type LoopSelection,
  type NotePose,
  type SelectionEdit,
  type TargetOverride,
  type TimeRange,
  type TimingBounds,
  dragAxis,
  loopSelection,
  pitchFromDrag,
  shiftGroup,
  timingBounds,
} from './noteOperations';
import {
  CLICK_SLOP_PX,
  LENGTH_DRAG_THRESHOLD_PX,
  MARQUEE_THRESHOLD_PX,
  type NoteEdge,
  editedLength,
  lengthDragBounds,
  lengthNeighbours,
  noteAtTime,
  sameDrags,
} from './rollGestures';
import {
  AT_LIMIT,
  HIGHLIGHT_CANCELLED,
  NOTE_LENGTH_CHANGED,
  basePitch,
  centredStatus,
  groupEditedStatus,
  lengthDragStatus,
  loopSelectedStatus,
  marqueeStatus,
  noteDragStatus,
  pitchSetStatus,
  timingSetStatus,
} from './rollStatus';
import { CANCEL_GESTURE_EVENT } from './useMarkerDrag';
import { type PitchWindow, type TimeWindow, laneCount } from './viewGeometry';

/** What the gestures read of the roll at the moment an event arrives. */
export interface GestureContext {
  plot: HTMLElement | null;
  time: TimeWindow;
  pitch: PitchWindow;
  duration: number;
  /** The analysis notes as shown (after splits and merges). */
  notes: readonly SungNote[];
  /** Where each note is now, by id. */
  effective: readonly SungNote[];
  corrected: ReadonlyMap<string, SungNote>;
  effectiveTiming: readonly NoteTiming[];
  overrides: readonly NoteOverride[];
  noteTiming: readonly NoteTiming[];
  noteLengths: readonly NoteLength[];
  showCorrected: boolean;
  editing: boolean;
  previewOnDrag: boolean;
  selection: readonly string[];
  /** The note drawn without an element of its own (on the plot's canvas) at a client point, if any. */
  paintedNoteAt: (x: number, y: number) => string | null;
  onSelection: (ids: string[], primary: string | null) => void;
  onStatus: (text: string) => void;
  onFollowOff: () => void;
  onClosePopup: () => void;
  onSeek?: (seconds: number) => void;
  onDragStart?: () => void;
  onDragCommit?: (commit: DragCommit) => void;
  onSelectionEdit?: (edit: SelectionEdit) => void;
  onOverride?: (override: NoteOverride) => void;
  onTiming?: (noteId: string, offsetSeconds: number) => void;
  onLoopRange?: (range: TimeRange | null) => void;
}

type Gesture =
  | {
      kind: 'length';
      pointerId: number;
      x: number;
      note: SungNote;
      edge: NoteEdge;
      start: number;
      end: number;
      previous: number;
      next: number;
      midi: number;
      edit: { offset: number; duration: number } | null;
    }
  | {
      kind: 'note';
      pointerId: number;
      x: number;
      y: number;
      note: SungNote;
      base: number;
      baseOffset: number;
      bounds: TimingBounds;
      poses: readonly NotePose[];
      axis: DragAxis | null;
      midi: number;
      offset: number;
      moved: readonly NotePose[];
    }
  | { kind: 'marquee'; pointerId: number; x: number; y: number; from: number; moved: boolean; dragging: boolean };

const TIMING_CHANGE_SECONDS = 0.0005;
const GROUP_CHANGE = 1e-4;
const clamp = (value: number, bounds: TimingBounds) => Math.max(bounds.min, Math.min(bounds.max, value));

function pointerTime(context: GestureContext, clientX: number): number {
  const box = context.plot?.getBoundingClientRect();
  const left = box?.left ?? 0;
  const width = Math.max(1, box?.width ?? 1);
  const { start, span } = context.time;
  const t = start + Math.max(0, Math.min(1, (clientX - left) / width)) * span;
  return Math.max(0, Math.min(context.duration, t));
}

const plotSize = (context: GestureContext) => {
  const box = context.plot?.getBoundingClientRect();
  return { width: Math.max(1, box?.width ?? 1), height: Math.max(1, box?.height ?? 1) };
};

const noteIdAt = (target: EventTarget | null) =>
  target instanceof Element ? (target.closest('[data-note-id]')?.getAttribute('data-note-id') ?? null) : null;

/** The pitch a note's drag starts from. */
function poseOf(context: GestureContext, note: SungNote): NotePose {
  const override = context.overrides.find((entry) => entry.noteId === note.id);
  const corrected = context.corrected.get(note.id);
  const length = context.noteLengths.find((entry) => entry.noteId === note.id);
  return {
    noteId: note.id,
    midi: override?.mode === 'target' ? override.midi : (corrected?.measuredMidi ?? note.measuredMidi),
    offset: context.effectiveTiming.find((entry) => entry.noteId === note.id)?.offsetSeconds ?? 0,
    ...(length ? { duration: length.durationSeconds } : {}),
  };
}

export function useRollGestures(read: () => GestureContext) {
  const gesture = useRef<Gesture | null>(null);
  const pressed = useRef<string | null>(null);
  const [drags, setDragValues] = useState<DragValue[]>([]);
  // Most moves of a pitch drag stay within a semitone: one that changes no value renders nothing.
  const setDrags = (next: DragValue[]) => setDragValues((was) => (sameDrags(was, next) ? was : next));
  const [marquee, setMarquee] = useState<LoopSelection | null>(null);
  const readRef = useRef(read);
  readRef.current = read;

  const end = () => {
    gesture.current = null;
    setDrags([]);
    setMarquee(null);
  };

  /** Drops the gesture without committing; a marquee's status goes with it. */
  const cancel = () => {
    const was = gesture.current;
    if (!was) return;
    end();
    if (was.kind === 'marquee' && was.dragging) readRef.current().onStatus('');
  };
  const cancelRef = useRef(cancel);
  cancelRef.current = cancel;

  useEffect(() => {
    const onCancel = () => cancelRef.current();
    window.addEventListener('blur', onCancel);
    window.addEventListener(CANCEL_GESTURE_EVENT, onCancel);
    return () => {
      window.removeEventListener('blur', onCancel);
      window.removeEventListener(CANCEL_GESTURE_EVENT, onCancel);
    };
  }, []);

  const commitPitch = (context: GestureContext, override: TargetOverride) => {
    if (context.onDragCommit) context.onDragCommit({ kind: 'pitch', override });
    else context.onOverride?.(override);
  };

  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    const context = read();
    if (event.button === 0) context.onClosePopup();
    if (
      !context.onSeek ||
      !(context.duration > 0) ||
      !event.isPrimary ||
      event.button !== 0 ||
      event.ctrlKey ||
      event.metaKey ||
      event.altKey
    ) {
      cancel();
      return;
    }
    event.preventDefault();
    window.getSelection()?.removeAllRanges();
    event.currentTarget.focus({ preventScroll: true });
    const noteId = noteIdAt(event.target) ?? context.paintedNoteAt(event.clientX, event.clientY);
    pressed.current = noteId;
    cancel();
    const note = noteId ? context.notes.find((candidate) => candidate.id === noteId) : undefined;
    const { clientX: x, clientY: y, pointerId } = event;

    if (event.shiftKey && note && context.onSelectionEdit) {
      const included = context.selection.includes(note.id);
      const next = included ? context.selection.filter((id) => id !== note.id) : [...context.selection, note.id];
      context.onSelection(next, included ? (next[0] ?? null) : note.id);
      return;
    }
    try {
      event.currentTarget.setPointerCapture(pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its gesture ends at once anyway.
    }
    const handle = event.target instanceof Element ? event.target.closest<HTMLElement>('.note-handle') : null;
    if (handle && note && context.editing && context.onDragCommit) {
      const effective = context.effective.find((candidate) => candidate.id === note.id) ?? note;
      const { previous, next } = lengthNeighbours(context.effective, note.id, context.duration);
      const override = context.overrides.find((entry) => entry.noteId === note.id);
      context.onSelection([note.id], note.id);
      gesture.current = {
        kind: 'length',
        pointerId,
        x,
        note,
        edge: handle.dataset.handle === 'start' ? 'start' : 'end',
        start: effective.startSeconds,
        end: effective.endSeconds,
        previous,
        next,
        midi: override?.mode === 'target' ? override.midi : effective.measuredMidi,
        edit: null,
      };
      return;
    }
    if (note && context.editing && context.onOverride && context.onTiming) {
      const corrected = context.corrected.get(note.id);
      const timing = context.noteTiming.find((entry) => entry.noteId === note.id);
      const baseOffset =
        timing?.offsetSeconds ?? (context.showCorrected && corrected ? corrected.startSeconds : note.startSeconds) - note.startSeconds;
      const group =
        context.selection.includes(note.id) && context.onSelectionEdit ? [...context.selection] : [note.id];
      const poses = group.flatMap((id) => {
        const member = context.notes.find((candidate) => candidate.id === id);
        return member ? [poseOf(context, member)] : [];
      });
      context.onSelection(group, note.id);
      context.onStatus('');
      const base = basePitch(note, context.overrides, corrected, context.showCorrected);
      gesture.current = {
        kind: 'note',
        pointerId,
        x,
        y,
        note,
        base,
        baseOffset,
        bounds: timingBounds(note, context.notes, context.effectiveTiming, context.duration, context.noteLengths),
        poses,
        axis: null,
        midi: base,
        offset: baseOffset,
        moved: poses,
      };
      return;
    }
    gesture.current = { kind: 'marquee', pointerId, x, y, from: pointerTime(context, x), moved: false, dragging: false };
  };

  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    const current = gesture.current;
    if (!current || current.pointerId !== event.pointerId) return;
    const context = read();
    const dx = event.clientX - current.x;
    const { width, height } = plotSize(context);
    const { span } = context.time;
    if (current.kind === 'length') {
      if (!current.edit && Math.abs(dx) < LENGTH_DRAG_THRESHOLD_PX) return;
      if (!current.edit) context.onDragStart?.();
      const edit = lengthDragBounds(current.note, current.edge, current.start, current.end, (dx / width) * span, current.previous, current.next);
      current.edit = edit;
      setDrags([{ noteId: current.note.id, midi: current.midi, offset: edit.offset, duration: edit.duration }]);
      context.onStatus(lengthDragStatus(edit.duration));
      return;
    }
    const dy = event.clientY - current.y;
    if (current.kind === 'marquee') {
      if (Math.max(Math.abs(dx), Math.abs(dy)) > CLICK_SLOP_PX) current.moved = true;
      if (!current.dragging && Math.abs(dx) > MARQUEE_THRESHOLD_PX) {
        current.dragging = true;
        context.onFollowOff();
      }
      if (!current.dragging) return;
      const selection = loopSelection(context.effective, current.from, pointerTime(context, event.clientX), context.duration);
      setMarquee(selection);
      context.onStatus(marqueeStatus(selection?.ids.length ?? 0));
      return;
    }
    if (!current.axis) {
      current.axis = dragAxis(dx, dy);
      if (!current.axis) return;
      context.onDragStart?.();
    }
    const lanes = laneCount(context.pitch);
    if (current.poses.length > 1) {
      const delta = current.axis === 'pitch' ? (-dy / height) * lanes : (dx / width) * span;
      current.moved = shiftGroup(
        current.poses,
        context.notes,
        context.effectiveTiming,
        context.duration,
        current.axis,
        delta,
        context.noteLengths,
      );
      setDrags(
        current.moved.map((pose) =>
          current.axis === 'pitch' ? { noteId: pose.noteId, midi: pose.midi } : { noteId: pose.noteId, offset: pose.offset },
        ),
      );
      context.onStatus(noteDragStatus(current.poses.length, current.axis, 0, 0));
      return;
    }
    const duration = editedLength(current.note, context.noteLengths);
    if (current.axis === 'pitch') {
      current.midi = pitchFromDrag(current.base, dy, height, lanes, current.note.measuredMidi);
      setDrags([{ noteId: current.note.id, midi: current.midi, duration }]);
    } else {
      current.offset = clamp(current.baseOffset + (dx / width) * span, current.bounds);
      setDrags([{ noteId: current.note.id, offset: current.offset, duration }]);
    }
    context.onStatus(noteDragStatus(1, current.axis, current.midi, current.offset));
  };

  const releaseNote = (context: GestureContext, current: Extract<Gesture, { kind: 'note' }>, clientX: number) => {
    const { note, axis } = current;
    if (!axis) {
      context.onSelection([note.id], note.id);
      context.onSeek?.(pointerTime(context, clientX));
      context.onStatus('');
      return;
    }
    if (current.poses.length > 1) {
      const changed = current.moved.some((pose, i) =>
        axis === 'pitch'
          ? Math.abs(pose.midi - current.poses[i].midi) > GROUP_CHANGE
          : Math.abs(pose.offset - current.poses[i].offset) > GROUP_CHANGE,
      );
      if (!changed || !context.onSelectionEdit) {
        context.onStatus(AT_LIMIT);
        return;
      }
      context.onSelectionEdit(
        axis === 'pitch'
          ? { kind: 'pitch', overrides: current.moved.map((pose) => ({ noteId: pose.noteId, mode: 'target' as const, midi: pose.midi })) }
          : { kind: 'timing', timing: current.moved.map((pose) => ({ noteId: pose.noteId, offsetSeconds: pose.offset })) },
      );
      context.onStatus(groupEditedStatus(current.poses.length, context.previewOnDrag));
      return;
    }
    if (axis === 'pitch' && current.midi !== current.base) {
      commitPitch(context, { noteId: note.id, mode: 'target', midi: current.midi });
      context.onStatus(pitchSetStatus(current.midi, context.previewOnDrag));
      return;
    }
    if (axis === 'time' && Math.abs(current.offset - current.baseOffset) > TIMING_CHANGE_SECONDS) {
      if (context.onDragCommit) context.onDragCommit({ kind: 'timing', noteId: note.id, offsetSeconds: current.offset });
      else context.onTiming?.(note.id, current.offset);
      context.onStatus(timingSetStatus(context.previewOnDrag));
      return;
    }
    context.onStatus(AT_LIMIT);
  };

  const releaseMarquee = (context: GestureContext, current: Extract<Gesture, { kind: 'marquee' }>, clientX: number) => {
    const to = pointerTime(context, clientX);
    if (current.dragging || Math.abs(clientX - current.x) > MARQUEE_THRESHOLD_PX) {
      context.onFollowOff();
      const selection = loopSelection(context.effective, current.from, to, context.duration);
      if (!selection) return;
      context.onSelection(selection.ids, selection.ids[0] ?? null);
      context.onSeek?.(selection.range.startSeconds);
      context.onLoopRange?.(selection.range);
      context.onStatus(loopSelectedStatus(selection.ids.length, selection.range.startSeconds, selection.range.endSeconds));
      return;
    }
    if (current.moved) return;
    const note = noteAtTime(context.effective, to);
    if (note) context.onSelection([note.id], note.id);
    context.onSeek?.(to);
  };

  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const current = gesture.current;
    if (!current || current.pointerId !== event.pointerId) return;
    const context = read();
    end();
    if (current.kind === 'length') {
      if (!current.edit || !context.onDragCommit) return;
      context.onDragCommit({
        kind: 'length',
        noteId: current.note.id,
        offsetSeconds: current.edit.offset,
        durationSeconds: current.edit.duration,
      });
      context.onStatus(NOTE_LENGTH_CHANGED);
    } else if (current.kind === 'note') releaseNote(context, current, event.clientX);
    else releaseMarquee(context, current, event.clientX);
  };

  const onDoubleClick = (event: MouseEvent<HTMLElement>) => {
    const context = read();
    const noteId = noteIdAt(event.target) ?? pressed.current;
    const note = noteId ? context.notes.find((candidate) => candidate.id === noteId) : undefined;
    if (!note || !context.editing) return;
    cancel();
    context.onSelection([note.id], note.id);
    const midi = pitchFromDrag(
      basePitch(note, context.overrides, context.corrected.get(note.id), context.showCorrected),
      0,
      1,
      1,
      note.measuredMidi,
    );
    context.onDragStart?.();
    commitPitch(context, { noteId: note.id, mode: 'target', midi });
    context.onStatus(centredStatus(midi));
  };

  /** Escape: a marquee alone is dropped; otherwise the selection and the loop go too. */
  const onEscape = (event: KeyboardEvent<HTMLElement>) => {
    const context = read();
    event.preventDefault();
    const current = gesture.current;
    if (current?.kind === 'marquee') {
      end();
      context.onStatus(HIGHLIGHT_CANCELLED);
      return;
    }
    cancel();
    context.onSelection([], null);
    context.onLoopRange?.(null);
    context.onStatus('');
  };

  return {
    drags,
    marquee,
    cancel,
    onEscape,
    handlers: {
      onPointerDown,
      onPointerMove,
      onPointerUp,
      onPointerCancel: cancel,
      onLostPointerCapture: cancel,
      onWheel: cancel,
      onDoubleClick,
    },
  };
}

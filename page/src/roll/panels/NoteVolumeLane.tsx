// A strip under the plot where each visible note's volume is a knob over its source level.
// Dragging moves the note's group together, heard at once through the preview; only the
// release commits, and every other end of a drag withdraws the preview. Knobs are laid out in
// song time under one transform to the shown window, so a pan moves the transform and leaves
// the knobs already shown as they are. They stack at the lane's top, placed by their margins:
// a positioned element is a painting layer of its own, and a pan moves every layer under the
// transform, which cost WebKit more than the rest of the lane. The ghosts and stems share one
// SVG: an SVG for each ghost cost a pan frame about as much as laying the knobs out did.
import { type KeyboardEvent, type PointerEvent, memo, useEffect, useMemo, useRef, useState } from 'react';
import type { NoteGain, NoteLevel, SungNote } from '../../domain/audio';
import { formatClock, noteName } from '../../ui/format';
import { NOTE_GAIN_LIMIT_DB } from '../noteOperations';
import { CANCEL_GESTURE_EVENT } from '../useMarkerDrag';
import {
  type DbScale, LANE_BOTTOM_PX, LANE_HEIGHT_PX, formatGain, gainsOf, laneY, levelLookup, shiftGains, volumeLaneScale,
} from './noteVolume';

export interface NoteVolumeLaneProps {
  /** The effective notes, after splits and merges. */
  notes: readonly SungNote[];
  gains: readonly NoteGain[];
  levels?: readonly NoteLevel[];
  levelsError?: string | null;
  start: number;
  span: number;
  enabled: boolean;
  selectedIds: readonly string[];
  onSelect: (ids: string[]) => void;
  /** Live gains while a drag runs; null withdraws them. */
  onPreview: (gains: NoteGain[] | null) => void;
  onCommit: (gains: NoteGain[]) => void;
}

interface LaneDrag {
  pointerId: number;
  baseline: NoteGain[];
  lastY: number;
  moved: boolean;
  delta: number;
  scale: DbScale;
}

const PIXELS_PER_DB = 10;
const FINE_PIXELS_PER_DB = 50;
// The ghost's radius; half the knob's and the drag label's heights, each placed by its top edge.
const GHOST_RADIUS_PX = 7;
/** Where the ghost's one-pixel ring runs, inside its radius. */
const GHOST_RING_PX = GHOST_RADIUS_PX - 0.5;
// The ring in ten dashes, given in its own length: a path length to scale them by has WebKit
// measure the circle again at every painting, and a pan paints the lane every frame.
const GHOST_DASH = String((Math.PI * GHOST_RING_PX) / 10);
const KNOB_RADIUS_PX = 12;
const DRAG_LABEL_HALF_PX = 8;

const fineness = (shift: boolean) => (shift ? FINE_PIXELS_PER_DB : PIXELS_PER_DB);

/** The lane's handlers, the same object for the lane's life: a knob redraws only when what it shows changes. */
interface KnobActions {
  down: (event: PointerEvent<HTMLElement>, noteId: string) => void;
  doubleClick: (noteId: string) => void;
  key: (event: KeyboardEvent<HTMLElement>, noteId: string) => void;
}

/** What a note's knob and its marks under it show. */
interface NotePlace {
  note: SungNote;
  level: number | null;
  gain: number;
  /** The lane's scale, as numbers: the lane works its scale out anew each time it draws. */
  low: number;
  high: number;
  /** The note's place from the song's start, in window widths. */
  left: number;
}

interface VolumeKnobProps extends NotePlace {
  selected: boolean;
  enabled: boolean;
  dragged: boolean;
  actions: KnobActions;
}

/** Where a knob's centre stands: a note of unknown level at the foot of the scale, moved by its gain. */
const knobY = (level: number | null, gain: number, scale: DbScale) => laneY((level ?? scale.low) + gain, scale);

/** A note as the lane names it: its name and where it starts. */
const noteWhere = (note: SungNote) => `${noteName(note.measuredMidi)} at ${formatClock(note.startSeconds)}`;
const sourceLevel = (level: number) => `${level.toFixed(1)} dBFS RMS`;

const VolumeKnob = memo(function VolumeKnob({ note, level, gain, low, high, left, selected, enabled, dragged, actions }: VolumeKnobProps) {
  const y = knobY(level, gain, { low, high });
  const where = noteWhere(note);
  const source = level === null ? null : sourceLevel(level);
  return (
    <div className="note-volume-item" data-note-id={note.id} data-selected={String(selected)} style={{ marginLeft: `${left * 100}%` }}>
      <div
        className="note-volume-knob"
        role="slider"
        tabIndex={enabled && level !== null ? 0 : -1}
        aria-orientation="vertical"
        aria-label={`Volume ${where}`}
        aria-valuemin={-NOTE_GAIN_LIMIT_DB}
        aria-valuemax={NOTE_GAIN_LIMIT_DB}
        aria-valuenow={gain}
        aria-valuetext={`${formatGain(gain)} gain${source ? ` · source ${source}` : ''}`}
        aria-disabled={!enabled || level === null || undefined}
        title={`${where} · ${formatGain(gain)} gain · ${source ? `Original ${source}` : 'Source level unavailable'}`}
        style={{ marginTop: y - KNOB_RADIUS_PX }}
        onPointerDown={(event) => actions.down(event, note.id)}
        onDoubleClick={() => actions.doubleClick(note.id)}
        onKeyDown={(event) => actions.key(event, note.id)}
      />
      {dragged ? (
        <span className="note-volume-drag-label" style={{ marginTop: y - DRAG_LABEL_HALF_PX }}>
          {formatGain(gain)}
        </span>
      ) : null}
    </div>
  );
});

/**
 * A knob's stem down to the lane's foot, and the note's source level as a dashed ring: a
 * dashed circle of SVG paints at a fraction of the cost of a dashed rounded border.
 */
const NoteMarks = memo(function NoteMarks({ note, level, gain, low, high, left }: NotePlace) {
  const x = `${left * 100}%`;
  return (
    <>
      {level !== null ? (
        <circle className="note-volume-ghost" data-note-id={note.id} cx={x} cy={laneY(level, { low, high })} r={GHOST_RING_PX} strokeDasharray={GHOST_DASH}>
          <title>{`Original ${noteWhere(note)} · ${sourceLevel(level)}`}</title>
        </circle>
      ) : null}
      <line className="note-volume-stem" data-note-id={note.id} x1={x} x2={x} y1={knobY(level, gain, { low, high })} y2={LANE_BOTTOM_PX} />
    </>
  );
});

function NoteVolumeLaneArea(props: NoteVolumeLaneProps) {
  const { notes, gains, levels, start, span, enabled, selectedIds } = props;
  const drag = useRef<LaneDrag | null>(null);
  const [live, setLive] = useState<{ gains: NoteGain[]; scale: DbScale } | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const visible = notes.filter((note) => note.endSeconds > start && note.startSeconds < start + span);
  const stored = new Map(gains.map((gain) => [gain.noteId, gain.gainDb]));
  const shown = new Map(stored);
  for (const gain of live?.gains ?? []) shown.set(gain.noteId, gain.gainDb);
  const levelOf = useMemo(() => levelLookup(levels), [levels]);
  const scale =
    live?.scale ??
    volumeLaneScale(visible.flatMap((note) => {
      const level = levelOf(note.id);
      return level === null ? [] : [{ level, gain: stored.get(note.id) ?? 0 }];
    }));

  const stop = () => {
    drag.current = null;
    setLive(null);
    latest.current.onPreview(null);
  };
  const cancel = () => {
    if (drag.current) stop();
  };

  useEffect(() => {
    // A press does not focus the knob, so Escape is heard on the window.
    const onEscape = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && drag.current) {
        event.preventDefault();
        cancel();
      }
    };
    window.addEventListener('blur', cancel);
    window.addEventListener('keydown', onEscape);
    window.addEventListener(CANCEL_GESTURE_EVENT, cancel);
    return () => {
      window.removeEventListener('blur', cancel);
      window.removeEventListener('keydown', onEscape);
      window.removeEventListener(CANCEL_GESTURE_EVENT, cancel);
    };
  }, []);

  useEffect(() => {
    if (!enabled) cancel();
  }, [enabled]);

  const groupOf = (noteId: string) => (selectedIds.includes(noteId) ? [...selectedIds] : [noteId]);
  const baselineOf = (ids: string[]) => gainsOf(ids, gains).map((gainDb, n) => ({ noteId: ids[n], gainDb }));
  const ensureSelected = (noteId: string) => {
    if (!selectedIds.includes(noteId)) props.onSelect([noteId]);
  };

  const onDown = (event: PointerEvent<HTMLElement>, noteId: string) => {
    if (event.button !== 0 || event.ctrlKey || event.metaKey || !enabled || levelOf(noteId) === null) return;
    event.preventDefault();
    ensureSelected(noteId);
    const ids = groupOf(noteId);
    drag.current = { pointerId: event.pointerId, baseline: baselineOf(ids), lastY: event.clientY, moved: false, delta: 0, scale };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onMove = (event: PointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    const dy = event.clientY - current.lastY;
    // A tremor under a pixel before the drag has moved is not a drag.
    if (!current.moved && Math.abs(dy) < 1) return;
    current.moved = true;
    current.lastY = event.clientY;
    current.delta += -dy / fineness(event.shiftKey);
    const next = shiftGains(current.baseline, current.delta);
    const before = live?.gains ?? current.baseline;
    if (next.some((gain, n) => gain.gainDb !== before[n].gainDb)) {
      setLive({ gains: next, scale: current.scale });
      props.onPreview(next);
    } else if (!live) {
      setLive({ gains: current.baseline, scale: current.scale });
    }
  };

  const onUp = (event: PointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    const final = shiftGains(current.baseline, current.delta);
    drag.current = null;
    if (final.some((gain, n) => gain.gainDb !== current.baseline[n].gainDb)) props.onCommit(final);
    stop();
  };

  const onDoubleClick = (noteId: string) => {
    if (!enabled || levelOf(noteId) === null) return;
    ensureSelected(noteId);
    if ((stored.get(noteId) ?? 0) !== 0) props.onCommit([{ noteId, gainDb: 0 }]);
  };

  const onKey = (event: KeyboardEvent<HTMLElement>, noteId: string) => {
    if (event.ctrlKey || event.metaKey || event.altKey || !enabled || levelOf(noteId) === null) return;
    const step = event.shiftKey ? 1 : 0.1;
    const delta = event.key === 'ArrowUp' || event.key === 'ArrowRight' ? step : event.key === 'ArrowDown' || event.key === 'ArrowLeft' ? -step : null;
    if (event.key === 'Home') {
      event.preventDefault();
      props.onSelect([noteId]);
      if ((stored.get(noteId) ?? 0) !== 0) props.onCommit([{ noteId, gainDb: 0 }]);
      return;
    }
    if (delta === null) return;
    event.preventDefault();
    ensureSelected(noteId);
    const baseline = baselineOf(groupOf(noteId));
    const next = shiftGains(baseline, delta);
    if (next.some((gain, n) => gain.gainDb !== baseline[n].gainDb)) props.onCommit(next);
  };

  const latestActions = useRef({ onDown, onDoubleClick, onKey });
  latestActions.current = { onDown, onDoubleClick, onKey };
  const actions: KnobActions = useMemo(
    () => ({
      down: (event, noteId) => latestActions.current.onDown(event, noteId),
      doubleClick: (noteId) => latestActions.current.onDoubleClick(noteId),
      key: (event, noteId) => latestActions.current.onKey(event, noteId),
    }),
    [],
  );

  const several = selectedIds.length > 1;
  const status = live
    ? `${live.gains.length} ${live.gains.length === 1 ? 'note' : 'notes'} · ${formatGain(live.gains[0].gainDb - (stored.get(live.gains[0].noteId) ?? 0))} change`
    : props.levelsError || (levels ? 'Visible notes · dBFS' : 'Measuring source levels…');
  const dragged = new Set(live?.gains.map((gain) => gain.noteId));
  const placed = visible.map((note): NotePlace => ({
    note,
    level: levelOf(note.id),
    gain: shown.get(note.id) ?? 0,
    low: scale.low,
    high: scale.high,
    left: Math.max(start, note.startSeconds) / span,
  }));

  return (
    <section className="note-volume-lane" aria-label="Note volume lane" data-dragging={String(Boolean(live))}>
      <div className="note-volume-lane-head">
        <strong>Note volume</strong>
        <span className="lane-key lane-key-ghost">Original</span>
        <span className="lane-key lane-key-knob">Edited</span>
        <span className="control-hint">
          {several ? `Drag ${selectedIds.length} notes together · Shift for fine control` : 'Drag · Shift for fine control · Double-click to reset'}
        </span>
        <output className="note-volume-lane-status" aria-live="polite">
          {status}
        </output>
      </div>
      <div className="note-volume-lane-body">
        <div className="note-volume-lane-scale" style={{ height: LANE_HEIGHT_PX }} data-low={scale.low} data-high={scale.high}>
          <span style={{ top: laneY(scale.high, scale) }}>{scale.high}</span>
          <span style={{ top: laneY(scale.low, scale) }}>{scale.low}</span>
        </div>
        <div className="note-volume-lane-plot" style={{ height: LANE_HEIGHT_PX }} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={cancel} onLostPointerCapture={cancel}>
          {[scale.high, (scale.high + scale.low) / 2, scale.low].map((db) => (
            <div key={db} className="note-volume-lane-grid" style={{ top: laneY(db, scale) }} />
          ))}
          <div className="note-volume-items" style={{ transform: `translateX(${(-start / span) * 100}%)` }}>
            <svg className="note-volume-marks" aria-hidden="true">
              {placed.map((place) => (
                <NoteMarks key={place.note.id} {...place} />
              ))}
            </svg>
            {placed.map((place) => (
              <VolumeKnob
                key={place.note.id}
                {...place}
                selected={selectedIds.includes(place.note.id)}
                enabled={enabled}
                dragged={dragged.has(place.note.id)}
                actions={actions}
              />
            ))}
          </div>
        </div>
      </div>
    </section>
  );
}

export const NoteVolumeLane = memo(NoteVolumeLaneArea);

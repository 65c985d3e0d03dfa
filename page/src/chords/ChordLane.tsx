// The chord lane under the piano roll's ruler: the chords of the shown window as blocks that
// open the chord dialog, their edges as sliders that drag and nudge, the quantise menu and the
// detection status. Chords come and go in vocal time; the host stores them.
import { type KeyboardEvent, type PointerEvent, useRef, useState } from 'react';
import type { MusicalKey } from '../domain/audio';
import { Button, FloatingLayer, Icon, MenuItem } from '../ui';
import { useLayerToggle } from '../ui/useLayerToggle';
import { formatClock } from '../ui/format';
import { ChordDialog } from './ChordDialog';
import type { ChordEdge, GridKind } from './chordEdits';
import { moveChordEdge, quantiseChords, quantiseMessage } from './chordEdits';
import { type LaneBeat, dragTime, laneBlocks, laneEdges, nudgeTime } from './chordLaneModel';
import type { SongChord } from './chordTheory';

export type ChordDetectionStatus = 'idle' | 'detecting' | 'error';

export interface ChordLaneProps {
  chords: readonly SongChord[];
  start: number;
  span: number;
  songKey: MusicalKey | null;
  status: ChordDetectionStatus;
  enabled: boolean;
  playhead: () => number;
  onChange?: (chords: SongChord[]) => void;
  onDetect?: () => void;
  beat?: LaneBeat;
  gridLines?: (kind: GridKind, from: number, to: number) => number[];
}

interface Drag {
  index: number;
  edge: ChordEdge;
  pointerId: number;
  x: number;
  time: number;
  width: number;
}

const MOVE_TOLERANCE = 1e-6;
const GRID_KINDS: readonly [GridKind, string][] = [
  ['bar', 'bars'],
  ['beat', 'beats'],
  ['half', 'half beats'],
];

function statusText(status: ChordDetectionStatus, empty: boolean): string | null {
  if (status === 'detecting') return 'Detecting chords…';
  if (status === 'error') return 'Chords could not be detected.';
  return empty ? 'No chords yet. They are detected from the instrumental.' : null;
}

export function ChordLane(props: ChordLaneProps) {
  const { chords, start, span, songKey, status, enabled, onChange, onDetect, beat, gridLines } = props;
  const editable = enabled && !!onChange;
  const [draft, setDraft] = useState<SongChord[] | null>(null);
  const [editing, setEditing] = useState<number | null>(null);
  const menu = useLayerToggle();
  const [message, setMessage] = useState<string | null>(null);
  const drag = useRef<Drag | null>(null);
  const strip = useRef<HTMLDivElement>(null);
  const shown = draft ?? chords;

  const abandon = () => {
    drag.current = null;
    setDraft(null);
  };

  const dragged = (event: PointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || event.pointerId !== current.pointerId) return null;
    const time = dragTime(current.time, event.clientX - current.x, current.width, span, beat ?? null, event.altKey);
    return { current, result: moveChordEdge(chords, current.index, current.edge, time) };
  };

  const onPointerDown = (event: PointerEvent<HTMLElement>, index: number, edge: ChordEdge) => {
    event.stopPropagation();
    if (!editable || event.button !== 0) return;
    const width = strip.current?.getBoundingClientRect().width ?? 0;
    if (!(width > 0)) return;
    const time = edge === 'end' ? chords[index].end : chords[index].start;
    drag.current = { index, edge, pointerId: event.pointerId, x: event.clientX, time, width };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    const step = dragged(event);
    if (step) setDraft(step.result);
  };

  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const step = dragged(event);
    if (!step) return;
    abandon();
    const { index, edge, time } = step.current;
    const moved = step.result[index];
    if (Math.abs((edge === 'end' ? moved.end : moved.start) - time) > MOVE_TOLERANCE) onChange?.(step.result);
  };

  const onEdgeKey = (event: KeyboardEvent<HTMLElement>, index: number, edge: ChordEdge) => {
    if (event.key === 'Escape' && drag.current) {
      event.preventDefault();
      abandon();
      return;
    }
    if (!editable || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
    event.preventDefault();
    const chord = chords[index];
    const time = nudgeTime(edge === 'end' ? chord.end : chord.start, event.key === 'ArrowLeft' ? -1 : 1, event.shiftKey, beat ?? null);
    const result = moveChordEdge(chords, index, edge, time);
    if (result.some((entry, i) => entry !== chords[i])) onChange?.(result);
  };

  const quantise = (kind: GridKind) => {
    if (!gridLines || chords.length === 0) return;
    const lines = gridLines(kind, chords[0].start, chords[chords.length - 1].end);
    const result = quantiseChords(chords, lines);
    setMessage(quantiseMessage(result, chords.length, kind));
    if (result.moved > 0 || result.removed > 0) onChange?.(result.chords);
  };

  const note =
    message ??
    (gridLines
      ? 'Moves each chord change to the nearest line of the bars and beats grid. Chord names stay as they are.'
      : 'Needs the song’s tempo. Detect the beat grid under the instrumental in Tracks.');
  const state = statusText(status, chords.length === 0);

  return (
    <div className="chord-lane">
      <div className="chord-corner">
        {onChange ? (
          <>
            <button
              ref={menu.anchor}
              type="button"
              className="chord-corner-button"
              // No tooltip while the menu is open: it would stand over the menu.
              title={menu.open ? undefined : 'Chord options: quantise chord changes to the bars and beats'}
              disabled={!enabled || chords.length === 0}
              {...menu.trigger}
            >
              Chords <Icon name="chevron-down" size={12} className="menu-chevron" />
            </button>
            {menu.open ? (
              <FloatingLayer
                id={menu.id}
                anchorRef={menu.anchor}
                role="group"
                aria-label="Chord options"
                focus="first"
                dismissOnBlur
                keyboardNavigation
                className="chord-menu studio-focus"
                onDismiss={menu.close}
              >
                <p className="chord-menu-heading">Quantise chord changes</p>
                {GRID_KINDS.map(([kind, unit]) => (
                  <MenuItem key={kind} disabled={!gridLines || !enabled} onClick={() => quantise(kind)}>
                    To {unit}
                  </MenuItem>
                ))}
                <p className="chord-menu-note" role="status">
                  {note}
                </p>
              </FloatingLayer>
            ) : null}
          </>
        ) : (
          <span title="Chords, detected from the instrumental">Chords</span>
        )}
      </div>
      <div className="chord-strip" ref={strip}>
        {laneBlocks(shown, start, span, songKey).map((block) => (
          <button
            key={`block-${block.index}`}
            type="button"
            className="chord-block"
            style={{ left: `${block.left * 100}%`, right: `${(1 - block.right) * 100}%` }}
            aria-label={block.label}
            title={block.title}
            data-unsure={block.unsure || undefined}
            data-yours={block.yours || undefined}
            disabled={!editable}
            onClick={() => setEditing(block.index)}
          >
            <span className="chord-name">{block.name}</span>
            {block.numeral ? <span className="chord-numeral">{block.numeral}</span> : null}
          </button>
        ))}
        {laneEdges(shown, start, span, songKey).map((edge) => (
          <button
            key={`${edge.edge}-${edge.index}`}
            type="button"
            role="slider"
            className="chord-edge"
            data-edge={edge.edge}
            style={{ left: `${((edge.time - start) / span) * 100}%` }}
            aria-label={edge.label}
            aria-valuenow={edge.time}
            aria-valuetext={formatClock(edge.time)}
            title={edge.title}
            disabled={!editable}
            onPointerDown={(event) => onPointerDown(event, edge.index, edge.edge)}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={abandon}
            onLostPointerCapture={() => drag.current && abandon()}
            onKeyDown={(event) => onEdgeKey(event, edge.index, edge.edge)}
          />
        ))}
      </div>
      {state ? (
        <p className="chord-status" role="status">
          {state}
          {status !== 'detecting' && onDetect && enabled ? (
            <>
              {' '}
              <Button className="chord-detect" variant="ghost" onClick={onDetect}>
                Detect
              </Button>
            </>
          ) : null}
        </p>
      ) : null}
      {editing !== null && chords[editing] && onChange ? (
        <ChordDialog
          chords={chords}
          index={editing}
          songKey={songKey}
          enabled={editable}
          playhead={props.playhead}
          onChange={onChange}
          onDetect={onDetect}
          onClose={() => setEditing(null)}
        />
      ) : null}
    </div>
  );
}

// The elements laid over the plot's SVG, in their order: the loop outline, the outlines of
// the selected notes with their length grips and opening shade (the plot's canvas paints
// those too narrow for either), whatever the host puts
// between (marker lines, the playhead canvas), and the note labels on top.
import { type CSSProperties, type ReactNode, memo } from 'react';
import type { MusicalKey, NoteAttack, NoteGain } from '../domain/audio';
import type { DisplayedNote } from './noteLayers';
import { loopOutline, noteRectangle } from './plotGeometry';
import { isNarrowOutline, noteLabels, openingIndicator, outlineColour } from './plotOverlays';
import type { PitchWindow, TimeWindow } from './viewGeometry';

export interface PlotOverlaysProps {
  time: TimeWindow;
  pitch: PitchWindow;
  notes: readonly DisplayedNote[];
  selected: ReadonlySet<string>;
  editable: boolean;
  loop: { startSeconds: number; endSeconds: number } | null;
  musicalKey: MusicalKey | null;
  attacks: readonly NoteAttack[];
  gains: readonly NoteGain[];
  plotWidth: number;
  children?: ReactNode;
}

const percent = (fraction: number) => `${fraction * 100}%`;

function SelectionOutline({ shown, props }: { shown: DisplayedNote; props: PlotOverlaysProps }) {
  const { time, pitch } = props;
  const active = shown.active!;
  const box = noteRectangle(active, time.start, time.span, pitch, props.plotWidth);
  if (!box || isNarrowOutline(box, props.plotWidth)) return null;
  const attack = props.attacks.find((entry) => entry.noteId === shown.original.id);
  const opening = openingIndicator(active.note, attack?.durationMs, time);
  const style = {
    left: percent(box.left),
    top: percent(box.top),
    width: percent(box.width),
    height: percent(box.height),
    ['--outline']: outlineColour(shown, props.musicalKey),
  } as CSSProperties;
  return (
    <div className="note-outline" data-note-id={shown.original.id} data-editable={props.editable || undefined} style={style}>
      {opening ? (
        <>
          <div className="note-opening" style={{ width: percent(opening.fraction) }} />
          {opening.endVisible ? (
            <>
              <span className="opening-mark top" style={{ left: percent(opening.fraction) }} />
              <span className="opening-mark bottom" style={{ left: percent(opening.fraction) }} />
            </>
          ) : null}
        </>
      ) : null}
      {props.editable && box.startHandle ? <span className="note-handle" data-handle="start" title="Resize note start" /> : null}
      {props.editable && box.endHandle ? <span className="note-handle" data-handle="end" title="Resize note end" /> : null}
    </div>
  );
}

function PlotOverlaysLayer(props: PlotOverlaysProps) {
  const { time } = props;
  const loop = loopOutline(props.loop, time.start, time.span);
  return (
    <>
      {loop ? (
        <div
          className="loop-outline"
          aria-hidden="true"
          data-start-visible={loop.startVisible || undefined}
          data-end-visible={loop.endVisible || undefined}
          style={{ left: percent(loop.left), width: percent(loop.width) }}
        />
      ) : null}
      {props.notes
        .filter((shown) => shown.active && props.selected.has(shown.original.id))
        .map((shown) => (
          <SelectionOutline key={shown.original.id} shown={shown} props={props} />
        ))}
      {props.children}
      {noteLabels(props.notes, time, props.pitch, props.gains).map((label) => (
        <span key={label.id} className="note-label" aria-hidden="true" style={{ left: percent(label.left), top: percent(label.centre) }}>
          {label.text}
        </span>
      ))}
    </>
  );
}

export const PlotOverlays = memo(PlotOverlaysLayer);

// One block of the plot's notes, drawn at the plot's draw scale from the block's own origin.
// Notes wide enough to point at are each a group marked with their id and states and titled
// with their name and times; narrower ones are left to the plot's canvas.
import { memo } from 'react';
import type { MusicalKey } from '../domain/audio';
import { formatCents, formatClock, noteName } from '../ui/format';
import type { DisplayedNote } from './noteLayers';
import { CORNER_UNITS, type NoteMark, isNarrowNote, noteMarks } from './noteMarks';
import { type DrawScale, type NoteBlock as Block, BLOCK_UNITS, blockSeconds } from './plotBlocks';

interface NoteBlockProps {
  block: Block;
  scale: DrawScale;
  plotWidth: number;
  musicalKey: MusicalKey | null;
  showOriginal: boolean;
  selected: ReadonlySet<string>;
  editable: boolean;
}

function noteTitle({ original, corrected }: DisplayedNote): string {
  const after = corrected
    ? ` · measured after: ${noteName(corrected.measuredMidi)} (${formatCents(Math.round(100 * (corrected.measuredMidi - original.measuredMidi)))})`
    : ' · corrected centre unavailable';
  return `${noteName(original.measuredMidi)} ${formatClock(original.startSeconds)}–${formatClock(original.endSeconds)}${after}`;
}

function targetTitle(shown: DisplayedNote): string {
  const offset = shown.offset ? ` · ${Math.round(shown.offset * 1000)} ms from original` : '';
  return `Your target: ${noteName(shown.target!.measuredMidi)}${offset}`;
}

function markElement(mark: NoteMark, shown: DisplayedNote, editable: boolean) {
  const { paint } = mark;
  if (mark.layer === 'drift') {
    return (
      <line
        key={mark.layer}
        className="note-drift"
        x1={mark.x1}
        y1={mark.y1}
        x2={mark.x2}
        y2={mark.y2}
        stroke={paint.stroke}
        strokeOpacity={paint.strokeOpacity}
        vectorEffect="non-scaling-stroke"
      />
    );
  }
  return (
    <rect
      key={mark.layer}
      className={`note-${mark.layer}`}
      x={mark.x}
      y={mark.y}
      width={mark.width}
      height={mark.height}
      rx={CORNER_UNITS}
      fill={paint.fill}
      stroke={paint.stroke}
      strokeDasharray={paint.dash}
      pointerEvents={mark.layer === 'before' && editable ? 'all' : undefined}
      vectorEffect={paint.stroke ? 'non-scaling-stroke' : undefined}
    >
      {mark.layer === 'target' ? <title>{targetTitle(shown)}</title> : null}
    </rect>
  );
}

function NoteBlockLayer(props: NoteBlockProps) {
  const { block, scale } = props;
  const origin = block.index * blockSeconds(scale);
  const options = { key: props.musicalKey, showOriginal: props.showOriginal };
  return (
    <g className="note-block" transform={`translate(${block.index * BLOCK_UNITS} 0)`}>
      {block.notes
        .filter((shown) => !isNarrowNote(shown, scale, props.plotWidth))
        .map((shown) => (
          <g
            key={shown.original.id}
            className="piano-note"
            data-note-id={shown.original.id}
            data-selected={props.selected.has(shown.original.id) || undefined}
            data-editable={props.editable || undefined}
          >
            <title>{noteTitle(shown)}</title>
            {noteMarks(shown, origin, scale, options).map((mark) => markElement(mark, shown, props.editable))}
          </g>
        ))}
    </g>
  );
}

export const NoteBlock = memo(NoteBlockLayer);

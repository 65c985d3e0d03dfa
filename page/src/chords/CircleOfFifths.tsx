// The circle-of-fifths picker: three rings (major outside, minor, diminished inside) of twelve
// cells each, with the key's relative major at the top. Arrow keys move a focus ring around
// and across the rings; Space or a click picks the cell.
import { type KeyboardEvent, useEffect, useRef, useState } from 'react';
import type { MusicalKey } from '../domain/audio';
import { cx } from '../ui/classNames';
import type { ChordFamily, ChordQuality, CircleCell } from './chordTheory';
import { RINGS, RING_SUFFIXES, RING_WORDS, cellId, circleCells, familyOf, keyLabel, pickCell, spellPitchClass, tonicName } from './chordTheory';

export interface EditedChord {
  root: number;
  quality: ChordQuality;
}

export interface CircleOfFifthsProps {
  chord: EditedChord;
  was: EditedChord;
  songKey: MusicalKey | null;
  disabled: boolean;
  onChange: (chord: EditedChord) => void;
}

const RADII: Record<ChordFamily, readonly [number, number]> = { maj: [104, 148], min: [72, 104], dim: [48, 72] };
const HOLE_RADIUS = 46;
const STEP_DEGREES = 30;
const NAME_RAISE = 4;
const NUMERAL_DROP: Record<ChordFamily, number | null> = { maj: 10, min: 8, dim: null };
const WAS_DOT_RADIUS = 3.5;

const round2 = (value: number) => Math.round(value * 100) / 100;

function point(radius: number, degrees: number): [number, number] {
  const theta = (degrees * Math.PI) / 180;
  return [round2(radius * Math.sin(theta)), round2(-radius * Math.cos(theta))];
}

/** The annular sector of one cell, clockwise from the top. */
export function cellPath(ring: ChordFamily, step: number): string {
  const [inner, outer] = RADII[ring];
  const from = (step - 0.5) * STEP_DEGREES;
  const to = (step + 0.5) * STEP_DEGREES;
  const [x1, y1] = point(outer, from);
  const [x2, y2] = point(outer, to);
  const [x3, y3] = point(inner, to);
  const [x4, y4] = point(inner, from);
  return `M ${x1} ${y1} A ${outer} ${outer} 0 0 1 ${x2} ${y2} L ${x3} ${y3} A ${inner} ${inner} 0 0 0 ${x4} ${y4} Z`;
}

function WasDot({ outer, step }: { outer: number; step: number }) {
  const [cx, cy] = point(outer, step * STEP_DEGREES);
  return <circle className="cof-was" r={WAS_DOT_RADIUS} cx={cx} cy={cy} />;
}

const matches = (cell: CircleCell, chord: EditedChord) => cell.root === chord.root && cell.ring === familyOf(chord.quality);

export function CircleOfFifths({ chord, was, songKey, disabled, onChange }: CircleOfFifthsProps) {
  const cells = circleCells(songKey);
  const selected = cells.find((cell) => matches(cell, chord)) ?? null;
  const [focused, setFocused] = useState<string | null>(null);
  const refs = useRef(new Map<string, SVGGElement>());
  const keyed = !!songKey && songKey.scale !== 'chromatic';
  const selectedId = selected ? cellId(selected) : null;

  // A new selection, from a click or the type buttons, takes the keyboard focus ring with it.
  useEffect(() => setFocused(null), [selectedId]);

  const focusCell = (id: string) => {
    setFocused(id);
    refs.current.get(id)?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<SVGGElement>, cell: CircleCell) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      (event.currentTarget.closest('form') as HTMLFormElement | null)?.requestSubmit();
      return;
    }
    if (disabled) return;
    const ring = RINGS.indexOf(cell.ring);
    const moves: Record<string, () => string> = {
      ArrowRight: () => cellId({ ring: cell.ring, step: (cell.step + 1) % 12 }),
      ArrowLeft: () => cellId({ ring: cell.ring, step: (cell.step + 11) % 12 }),
      ArrowUp: () => cellId({ ring: RINGS[Math.max(0, ring - 1)], step: cell.step }),
      ArrowDown: () => cellId({ ring: RINGS[Math.min(RINGS.length - 1, ring + 1)], step: cell.step }),
    };
    if (moves[event.key]) {
      event.preventDefault();
      focusCell(moves[event.key]());
    } else if (event.key === ' ') {
      event.preventDefault();
      onChange(pickCell(chord, cell));
    }
  };

  const label = keyed ? `Circle of fifths, ${keyLabel(songKey)} at the top` : 'Circle of fifths';
  return (
    <svg className="chord-wheel" viewBox="-154 -154 308 308" role="radiogroup" aria-label={label}>
      {cells.map((cell) => {
        const id = cellId(cell);
        const [inner, outer] = RADII[cell.ring];
        const [x, y] = point((inner + outer) / 2, cell.step * STEP_DEGREES);
        const name = spellPitchClass(cell.root, songKey) + RING_SUFFIXES[cell.ring];
        const isWas = matches(cell, was);
        const drop = cell.numeral ? NUMERAL_DROP[cell.ring] : null;
        const nameY = cell.numeral ? y - NAME_RAISE : y;
        const cellLabel = `${spellPitchClass(cell.root, songKey)} ${RING_WORDS[cell.ring]}${cell.numeral ? `, ${cell.numeral}` : ''}${isWas ? ', as it was' : ''}`;
        return (
          <g
            key={id}
            ref={(node) => {
              if (node) refs.current.set(id, node);
              else refs.current.delete(id);
            }}
            className={cx('cof-cell', id === selectedId && 'cof-selected', id === focused && 'cof-focus')}
            role="radio"
            aria-checked={id === selectedId}
            aria-label={cellLabel}
            aria-disabled={disabled || undefined}
            data-cell={id}
            data-ring={cell.ring}
            data-in-key={cell.numeral ? '' : undefined}
            tabIndex={id === selectedId ? 0 : -1}
            data-dialog-focus={id === selectedId || undefined}
            onClick={disabled ? undefined : () => onChange(pickCell(chord, cell))}
            onKeyDown={(event) => onKeyDown(event, cell)}
          >
            <path d={cellPath(cell.ring, cell.step)} />
            <text className="cof-name" x={x} y={nameY} textAnchor="middle" dominantBaseline="middle">
              {name}
            </text>
            {drop !== null ? (
              <text className="cof-numeral" x={x} y={nameY + drop} textAnchor="middle" dominantBaseline="middle">
                {cell.numeral}
              </text>
            ) : null}
            {isWas ? <WasDot outer={outer} step={cell.step} /> : null}
          </g>
        );
      })}
      <circle className="cof-hole" r={HOLE_RADIUS} />
      {keyed ? (
        <>
          <text className="cof-key" y={-6} textAnchor="middle">
            {tonicName(songKey)}
          </text>
          <text className="cof-key-scale" y={12} textAnchor="middle">
            {songKey.scale}
          </text>
        </>
      ) : (
        <text className="cof-key" textAnchor="middle" dominantBaseline="middle">
          No key
        </text>
      )}
    </svg>
  );
}

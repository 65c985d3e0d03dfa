// The selected notes' volume: a slider whose every drag is one undo step, a typed gain and a
// reset, with the source level of a single note.
import { useEffect, useId, useRef, useState } from 'react';
import type { NoteGain, NoteLevel } from '../../domain/audio';
import { Button } from '../../ui/Button';
import { Slider } from '../../ui/Slider';
import type { SelectionEdit } from '../noteOperations';
import { NOTE_GAIN_LIMIT_DB } from '../noteOperations';
import { formatGain, formatLevel, gainsOf, isNoteGain } from './noteVolume';

export interface NoteVolumeControlsProps {
  ids: readonly string[];
  gains: readonly NoteGain[];
  levels?: readonly NoteLevel[];
  levelsError?: string | null;
  enabled: boolean;
  onEdit: (edit: Extract<SelectionEdit, { kind: 'volume' }>) => void;
}

let pressCounter = 0;

export function NoteVolumeControls({ ids, gains, levels, levelsError, enabled, onEdit }: NoteVolumeControlsProps) {
  const id = useId();
  const values = gainsOf(ids, gains);
  const shown = values[0] ?? 0;
  const mixed = values.some((value) => value !== shown);
  const group = useRef<string | null>(null);
  const [text, setText] = useState<string | null>(null);
  const skipBlur = useRef(false);
  const fieldText = mixed ? '' : shown.toFixed(1);

  // A press opens a group that the pointer's release or a cancel closes.
  useEffect(() => {
    const end = () => {
      group.current = null;
    };
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    return () => {
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
    };
  }, []);

  const emit = (gainDb: number, withGroup: boolean) => {
    if (!isNoteGain(gainDb) || ids.length === 0) return;
    onEdit({ kind: 'volume', ids: [...ids], gainDb, ...(withGroup && group.current ? { group: group.current } : {}) });
  };

  const commitText = () => {
    const typed = text;
    setText(null);
    if (typed === null || typed.trim() === '') return;
    const value = Number(typed);
    if (isNoteGain(value)) emit(value, false);
  };

  const single = ids.length === 1 ? levels?.find((level) => level.noteId === ids[0]) : undefined;
  const status = single
    ? `Source level · RMS ${formatLevel(single.rmsDbfs)} · Peak ${formatLevel(single.peakDbfs)}`
    : levelsError || (ids.length > 1 ? `${ids.length} notes selected` : 'Measuring source level…');

  return (
    <section className="note-volume-controls" aria-label="Note volume">
      <h4>Volume</h4>
      <div
        onPointerDown={() => {
          pressCounter += 1;
          group.current = `volume:${id}:${pressCounter}`;
        }}
        onKeyDown={() => {
          group.current = null;
        }}
      >
        <Slider
          id={`${id}-slider`}
          label="Note volume"
          value={shown}
          min={-NOTE_GAIN_LIMIT_DB}
          max={NOTE_GAIN_LIMIT_DB}
          step={0.1}
          format={(value) => (mixed ? 'Mixed' : formatGain(value))}
          disabled={!enabled}
          hint="Raises or lowers these notes before mix effects. Original playback stays unchanged. Short transitions prevent clicks."
          onChange={(value) => emit(value, true)}
        />
      </div>
      <div className="note-gain-field">
        <label htmlFor={`${id}-gain`}>Gain</label>
        <input
          id={`${id}-gain`}
          type="number"
          aria-label="Note gain in dB"
          min={-NOTE_GAIN_LIMIT_DB}
          max={NOTE_GAIN_LIMIT_DB}
          step={0.1}
          placeholder={mixed ? 'Mixed' : undefined}
          disabled={!enabled}
          value={text ?? fieldText}
          onChange={(event) => setText(event.currentTarget.value)}
          onFocus={() => {
            skipBlur.current = false;
          }}
          onBlur={() => {
            if (skipBlur.current) skipBlur.current = false;
            else commitText();
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              commitText();
            } else if (event.key === 'Escape') {
              event.preventDefault();
              setText(null);
              skipBlur.current = true;
              event.currentTarget.blur();
            }
          }}
        />
        <span>dB</span>
      </div>
      <Button disabled={!enabled || values.every((value) => value === 0)} onClick={() => emit(0, false)}>
        Reset volume
      </Button>
      {mixed ? <p className="control-hint">Different gains selected. A change sets all selected notes to the new value.</p> : null}
      <p className="control-hint">{status}</p>
    </section>
  );
}

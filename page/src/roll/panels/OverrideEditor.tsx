// A small form that gives one note a target pitch.
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import type { SungNote } from '../../domain/audio';
import { Button } from '../../ui/Button';
import { formatClock, noteName } from '../../ui/format';
import { pitchChoices } from '../noteOperations';
import { presetChoice } from './noteFacts';

export interface OverrideEditorProps {
  note: SungNote;
  onSet: (midi: number) => void;
  onCancel: () => void;
}

export function OverrideEditor({ note, onSet, onCancel }: OverrideEditorProps) {
  const id = useId();
  const chooser = useRef<HTMLSelectElement>(null);
  const [midi, setMidi] = useState(() => presetChoice(note));
  useEffect(() => chooser.current?.focus(), []);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSet(midi);
  };
  return (
    <form className="override-editor" onSubmit={submit}>
      <label className="sr-only" htmlFor={id}>{`Target note for note starting at ${formatClock(note.startSeconds)}`}</label>
      <select id={id} ref={chooser} className="select" value={midi} onChange={(event) => setMidi(Number(event.currentTarget.value))}>
        {pitchChoices(note.measuredMidi).map((choice) => (
          <option key={choice} value={choice}>
            {noteName(choice)}
            {choice === note.suggestedMidi ? ' · suggested' : ''}
          </option>
        ))}
      </select>
      <Button type="submit" variant="primary">
        Set
      </Button>
      <Button onClick={onCancel}>Cancel</Button>
    </form>
  );
}

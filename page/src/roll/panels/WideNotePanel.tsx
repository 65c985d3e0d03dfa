// The notes panel of the wide layout: a note chooser and its volume over the notes table.
// It steps aside while the note popup is open, which holds the same controls.
import { useId } from 'react';
import type { NoteGain, NoteLevel, NoteOverride, SungNote } from '../../domain/audio';
import type { SelectionEdit } from '../noteOperations';
import { NoteVolumeControls } from './NoteVolumeControls';
import { NotesTable } from './NotesTable';
import { noteEntry } from './noteFacts';

export interface WideNotePanelProps {
  notes: readonly SungNote[] | null;
  numbers: ReadonlyMap<string, number>;
  overrides: readonly NoteOverride[];
  resetKey: string | null;
  selectedIds: readonly string[];
  gains: readonly NoteGain[];
  levels?: readonly NoteLevel[];
  levelsError?: string | null;
  editing: boolean;
  popupOpen: boolean;
  onSelect: (noteId: string) => void;
  onSelectionEdit?: (edit: SelectionEdit) => void;
  onOverride?: (override: NoteOverride) => void;
  onClearOverride?: (noteId: string) => void;
}

export function WideNotePanel(props: WideNotePanelProps) {
  const { notes, numbers, selectedIds, onSelectionEdit } = props;
  const id = useId();
  return (
    <div className="wide-note-panel" hidden={props.popupOpen}>
      {notes && onSelectionEdit ? (
        <>
          <div className="field">
            <label htmlFor={id}>Note</label>
            <select
              id={id}
              className="select"
              aria-label="Choose note for volume"
              value={selectedIds.length === 1 ? selectedIds[0] : ''}
              onChange={(event) => event.currentTarget.value && props.onSelect(event.currentTarget.value)}
            >
              <option value="" disabled>
                Choose a note…
              </option>
              {notes.map((note) => (
                <option key={note.id} value={note.id}>
                  {noteEntry(note, numbers)}
                </option>
              ))}
            </select>
          </div>
          {selectedIds.length > 0 ? (
            <NoteVolumeControls ids={selectedIds} gains={props.gains} levels={props.levels} levelsError={props.levelsError} enabled={props.editing} onEdit={onSelectionEdit} />
          ) : null}
          <p className="control-hint">Select a note to adjust its volume. Right-click for all note controls.</p>
        </>
      ) : null}
      <NotesTable
        notes={notes}
        numbers={numbers}
        overrides={props.overrides}
        resetKey={props.resetKey}
        editing={props.editing}
        onOverride={props.onOverride}
        onClearOverride={props.onClearOverride}
        onSelect={props.onSelect}
      />
    </div>
  );
}

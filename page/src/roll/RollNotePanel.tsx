// The piano roll's note panel: in the compact layout the note inspector, rendered into the
// host's notes side panel; otherwise the wide panel with the notes table under the roll.
import { createPortal } from 'react-dom';
import type { NoteGain, NoteLevel, NoteOverride, SungNote } from '../domain/audio';
import type { SelectionEdit } from './noteOperations';
import { NoteInspector } from './panels/NoteInspector';
import { NoteVolumeControls } from './panels/NoteVolumeControls';
import { WideNotePanel } from './panels/WideNotePanel';

export interface RollNotePanelProps {
  compact: boolean;
  /** Where the compact panel goes; nothing is shown without it. */
  host: HTMLElement | null;
  /** Null before analysis. */
  notes: readonly SungNote[] | null;
  analysisId: string | null;
  numbers: ReadonlyMap<string, number>;
  overrides: readonly NoteOverride[];
  selectedIds: readonly string[];
  primaryId: string | null;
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

export function RollNotePanel(props: RollNotePanelProps) {
  const { selectedIds, onSelectionEdit } = props;
  if (!props.compact) {
    return (
      <WideNotePanel
        notes={props.notes}
        numbers={props.numbers}
        overrides={props.overrides}
        resetKey={props.analysisId}
        selectedIds={selectedIds}
        gains={props.gains}
        levels={props.levels}
        levelsError={props.levelsError}
        editing={props.editing}
        popupOpen={props.popupOpen}
        onSelect={props.onSelect}
        onSelectionEdit={onSelectionEdit}
        onOverride={props.onOverride}
        onClearOverride={props.onClearOverride}
      />
    );
  }
  if (!props.host) return null;
  return createPortal(
    <NoteInspector
      notes={props.notes}
      numbers={props.numbers}
      overrides={props.overrides}
      selectedId={props.primaryId}
      selectedIds={selectedIds}
      editing={props.editing}
      onSelect={props.onSelect}
      onOverride={props.onOverride}
      onClearOverride={props.onClearOverride}
      volumeControls={
        onSelectionEdit && selectedIds.length > 0 ? (
          <NoteVolumeControls
            ids={selectedIds}
            gains={props.gains}
            levels={props.levels}
            levelsError={props.levelsError}
            enabled={props.editing}
            onEdit={onSelectionEdit}
          />
        ) : null
      }
    />,
    props.host,
  );
}

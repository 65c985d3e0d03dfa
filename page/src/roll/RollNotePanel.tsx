// The piano roll's note panel: in the compact layout the note inspector, rendered into the
// host's notes side panel; otherwise the wide panel with the notes table under the roll.
import { memo } from 'react';
import { createPortal } from 'react-dom';
import { NoteInspector } from './panels/NoteInspector';
import { NoteVolumeControls } from './panels/NoteVolumeControls';
import { WideNotePanel, type WideNotePanelProps } from './panels/WideNotePanel';

export interface RollNotePanelProps extends Omit<WideNotePanelProps, 'resetKey'> {
  compact: boolean;
  /** Where the compact panel goes; nothing is shown without it. */
  host: HTMLElement | null;
  analysisId: string | null;
  primaryId: string | null;
}

function RollNotePanelHost(props: RollNotePanelProps) {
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

export const RollNotePanel = memo(RollNotePanelHost);

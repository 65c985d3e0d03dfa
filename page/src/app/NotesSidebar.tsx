import { useState } from 'react';
import { Button, Icon } from '../ui';

const NOTES_KEY = 'pelmora.notesOpen';

function readNotesOpen(): boolean {
  try {
    return localStorage.getItem(NOTES_KEY) !== 'off';
  } catch {
    return true;
  }
}

function storeNotesOpen(open: boolean): void {
  try {
    localStorage.setItem(NOTES_KEY, open ? 'on' : 'off');
  } catch {
    // The choice then lasts for this frame only.
  }
}

/** The notes sidebar beside the piano roll; the note panel renders into its body. */
export function NotesSidebar({ onPanel }: { onPanel?: (element: HTMLElement | null) => void }) {
  const [open, setOpen] = useState(readNotesOpen);
  const change = (next: boolean) => {
    setOpen(next);
    storeNotesOpen(next);
  };
  return (
    <aside className="notes-sidebar" aria-label="Notes" data-open={String(open)}>
      {open ? (
        <>
          <div className="notes-head">
            <Icon name="notes" />
            <span>Notes</span>
            <Button variant="ghost" icon="arrow-right" aria-label="Hide notes" aria-expanded onClick={() => change(false)} />
          </div>
          <div className="notes-panel" ref={onPanel} />
        </>
      ) : (
        <button type="button" className="notes-show" aria-label="Show notes" aria-expanded={false} onClick={() => change(true)}>
          <Icon name="arrow-left" size={14} />
          <Icon name="notes" />
          <span className="notes-vertical">Notes</span>
        </button>
      )}
    </aside>
  );
}

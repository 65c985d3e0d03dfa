// Every sung note as a table row: the keyboard alternative to the plot, where each note can
// be given a target, left as sung or returned to automatic.
import { Fragment, useState } from 'react';
import type { NoteOverride, SungNote } from '../../domain/audio';
import { Button } from '../../ui/Button';
import { formatClock, noteName } from '../../ui/format';
import { noteLabel } from '../noteSplits';
import { NotePager } from './NotePager';
import { OverrideEditor } from './OverrideEditor';
import { OverridePill } from './OverridePill';
import { UNCERTAIN_BELOW, confidenceText, decisionOf, sungText } from './noteFacts';
import { pageInfo } from './paging';

export const TABLE_PAGE_SIZE = 50;

export interface NotesTableProps {
  /** Null before analysis. */
  notes: readonly SungNote[] | null;
  numbers: ReadonlyMap<string, number>;
  overrides: readonly NoteOverride[];
  /** The analysis id: a new one starts again from the first page with no editor open. */
  resetKey: string | null;
  editing: boolean;
  onOverride?: (override: NoteOverride) => void;
  onClearOverride?: (noteId: string) => void;
  onSelect?: (noteId: string) => void;
}

const COLUMNS = ['#', 'Start', 'End', 'Sung', 'Suggested', 'Confidence', 'Decision'];

function structureTitle(id: string, numbers: ReadonlyMap<string, number>): string | undefined {
  if (id.includes('+')) return 'Merged from neighbouring notes';
  return numbers.has(id) ? undefined : 'Part of a split note';
}

export function NotesTable(props: NotesTableProps) {
  const { notes, numbers, overrides, editing } = props;
  // The page and the open editor belong to one analysis.
  const [view, setView] = useState({ key: props.resetKey, page: 0, editing: null as string | null });
  const current = view.key === props.resetKey ? view : { key: props.resetKey, page: 0, editing: null };
  if (current !== view) setView(current);
  if (!notes || notes.length === 0) {
    return (
      <p className="notes-empty">
        {notes ? 'No sung notes were detected.' : 'Notes appear here after analysis. This list is the keyboard alternative to the timeline.'}
      </p>
    );
  }
  const info = pageInfo(notes.length, TABLE_PAGE_SIZE, current.page);
  const rows = notes.slice(info.page * TABLE_PAGE_SIZE, (info.page + 1) * TABLE_PAGE_SIZE);
  const openEditor = (noteId: string | null) => setView({ ...current, editing: noteId });
  return (
    <div className="notes-table">
      <table>
        <caption className="sr-only">
          Sung notes. Each row can be given a target note, left as sung, or returned to automatic from the keyboard. Split parts are
          numbered a and b; merged notes join their numbers with a plus sign.
        </caption>
        <thead>
          <tr>
            {COLUMNS.map((column) => (
              <th key={column} scope="col">
                {column}
              </th>
            ))}
            <th scope="col">
              <span className="sr-only">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((note) => {
            const label = noteLabel(note.id, numbers);
            const decision = decisionOf(overrides, note.id);
            const uncertain = note.confidence < UNCERTAIN_BELOW;
            const structure = structureTitle(note.id, numbers);
            return (
              <Fragment key={note.id}>
                <tr data-uncertain={String(uncertain)} data-edited={String(decision.kind !== 'auto')} data-structure={String(Boolean(structure))}>
                  <td title={structure}>{label}</td>
                  <td>{formatClock(note.startSeconds)}</td>
                  <td>{formatClock(note.endSeconds)}</td>
                  <td>
                    {sungText(note)}
                    {uncertain ? <span className="note-uncertain-mark"> ?</span> : null}
                  </td>
                  <td>{note.suggestedMidi != null ? noteName(note.suggestedMidi) : 'unknown'}</td>
                  <td>
                    {confidenceText(note.confidence)}
                    {uncertain ? <span className="sr-only"> uncertain</span> : null}
                  </td>
                  <td>
                    <OverridePill decision={decision} long />
                  </td>
                  <td className="notes-table-actions">
                    {props.onSelect ? (
                      <Button variant="ghost" aria-label={`Volume for note ${label}`} disabled={!editing} onClick={() => props.onSelect!(note.id)}>
                        Volume…
                      </Button>
                    ) : null}
                    <Button variant="ghost" disabled={!editing || !props.onOverride} onClick={() => openEditor(note.id)}>
                      Override…
                    </Button>
                    <Button
                      variant="ghost"
                      disabled={!editing || !props.onOverride || decision.kind === 'unchanged'}
                      onClick={() => props.onOverride?.({ noteId: note.id, mode: 'unchanged' })}
                    >
                      Leave
                    </Button>
                    {decision.kind !== 'auto' ? (
                      <Button variant="ghost" disabled={!editing || !props.onClearOverride} onClick={() => props.onClearOverride?.(note.id)}>
                        Auto
                      </Button>
                    ) : null}
                  </td>
                </tr>
                {current.editing === note.id ? (
                  <tr className="notes-table-editor">
                    <td colSpan={COLUMNS.length + 1}>
                      <OverrideEditor
                        note={note}
                        onSet={(midi) => {
                          props.onOverride?.({ noteId: note.id, mode: 'target', midi });
                          openEditor(null);
                        }}
                        onCancel={() => openEditor(null)}
                      />
                    </td>
                  </tr>
                ) : null}
              </Fragment>
            );
          })}
        </tbody>
      </table>
      {notes.length > TABLE_PAGE_SIZE ? <NotePager info={info} onPage={(page) => setView({ ...current, page, editing: null })} /> : null}
    </div>
  );
}

// The compact notes side panel: the selected note with its decision, and the paged note list.
import { useId, useState, type ReactNode } from 'react';
import type { NoteOverride, SungNote } from '../../domain/audio';
import { formatClock, noteName } from '../../ui/format';
import { InspectorSection } from '../../ui/InspectorSection';
import { SelectField } from '../../ui/SelectField';
import { noteLabel } from '../noteSplits';
import { NotePager } from './NotePager';
import { OverridePill } from './OverridePill';
import { UNCERTAIN_BELOW, decisionOf, noteEntry, sungText, targetChoices } from './noteFacts';
import { pageInfo, pageOf } from './paging';

export const INSPECTOR_PAGE_SIZE = 20;

export interface NoteInspectorProps {
  /** Null before analysis. */
  notes: readonly SungNote[] | null;
  numbers: ReadonlyMap<string, number>;
  overrides: readonly NoteOverride[];
  selectedId: string | null;
  selectedIds: readonly string[];
  editing: boolean;
  onSelect: (noteId: string) => void;
  onOverride?: (override: NoteOverride) => void;
  onClearOverride?: (noteId: string) => void;
  /** The selection's volume controls, when the host edits volume. */
  volumeControls?: ReactNode;
}

const CHOOSE = '';

export function NoteInspector(props: NoteInspectorProps) {
  const { notes, numbers, selectedId, selectedIds } = props;
  const id = useId();
  const list = notes ?? [];
  const primary = list.find((note) => note.id === selectedId) ?? null;
  const primaryIndex = primary ? list.indexOf(primary) : -1;
  // The list shows the page holding the primary note until the user turns a page.
  const [paging, setPaging] = useState({ follows: selectedId, page: pageOf(primaryIndex, INSPECTOR_PAGE_SIZE) });
  const current = paging.follows === selectedId ? paging : { follows: selectedId, page: pageOf(primaryIndex, INSPECTOR_PAGE_SIZE) };
  if (current !== paging) setPaging(current);
  const info = pageInfo(list.length, INSPECTOR_PAGE_SIZE, current.page);
  const several = selectedIds.length > 1;

  return (
    <div className="note-inspector">
      <InspectorSection title="Selected note" description={several ? `${selectedIds.length} notes selected` : undefined}>
        <SelectField id={`${id}-note`} label="Note" value={primary?.id ?? CHOOSE} disabled={list.length === 0} onChange={(value) => value && props.onSelect(value)}>
          <option value={CHOOSE} disabled>
            Choose a note…
          </option>
          {list.map((note) => (
            <option key={note.id} value={note.id}>
              {noteEntry(note, numbers)}
            </option>
          ))}
        </SelectField>
        {primary ? (
          <SelectedNote {...props} note={primary} several={several} />
        ) : (
          <p className="inspector-note">{notes ? 'Select a note in the piano roll or list.' : 'Analyse a vocal to inspect its notes.'}</p>
        )}
      </InspectorSection>
      <InspectorSection title="Notes" description={notes ? `${list.length} sung notes` : undefined}>
        {list.length === 0 ? (
          <p className="inspector-note">{notes ? 'No sung notes were detected.' : 'Notes appear here after analysis.'}</p>
        ) : (
          <>
            <ul className="note-list">
              {list.slice(info.page * INSPECTOR_PAGE_SIZE, (info.page + 1) * INSPECTOR_PAGE_SIZE).map((note) => (
                <li key={note.id}>
                  <button type="button" className="note-list-item" aria-pressed={selectedIds.includes(note.id)} onClick={() => props.onSelect(note.id)}>
                    <span className="note-list-label">{noteLabel(note.id, numbers)}</span>
                    <span>{noteName(note.measuredMidi)}</span>
                    <span className="note-list-start">{formatClock(note.startSeconds)}</span>
                    <OverridePill decision={decisionOf(props.overrides, note.id)} />
                  </button>
                </li>
              ))}
            </ul>
            {list.length > INSPECTOR_PAGE_SIZE ? <NotePager info={info} onPage={(page) => setPaging({ follows: selectedId, page })} /> : null}
          </>
        )}
      </InspectorSection>
    </div>
  );
}

const AUTO = 'auto';
const LEAVE = 'unchanged';

function SelectedNote({ note, several, numbers, overrides, editing, onOverride, onClearOverride, volumeControls }: NoteInspectorProps & { note: SungNote; several: boolean }) {
  const id = useId();
  const label = noteLabel(note.id, numbers);
  const decision = decisionOf(overrides, note.id);
  const value = decision.kind === 'auto' ? AUTO : decision.kind === 'unchanged' ? LEAVE : String(decision.midi);
  const choose = (next: string) => {
    if (next === AUTO) onClearOverride?.(note.id);
    else if (next === LEAVE) onOverride?.({ noteId: note.id, mode: 'unchanged' });
    else onOverride?.({ noteId: note.id, mode: 'target', midi: Number(next) });
  };
  const suggested = note.suggestedMidi != null ? noteName(note.suggestedMidi) : 'unknown';
  return (
    <>
      <dl className="note-facts">
        <dt>Start</dt>
        <dd>{formatClock(note.startSeconds)}</dd>
        <dt>End</dt>
        <dd>{formatClock(note.endSeconds)}</dd>
        <dt>Sung</dt>
        <dd>{sungText(note)}</dd>
      </dl>
      {volumeControls}
      <InspectorSection title="Pitch decision" className="inspector-subsection" collapsible defaultOpen={false}>
        <SelectField
          id={`${id}-decision`}
          label={`Decision for note ${label}`}
          value={value}
          disabled={!editing || (!onOverride && !onClearOverride)}
          onChange={choose}
        >
          <option value={AUTO} disabled={!onClearOverride}>
            Auto
          </option>
          <option value={LEAVE} disabled={!onOverride}>
            Leave as sung
          </option>
          {targetChoices(note, decision).map((midi) => (
            <option key={midi} value={String(midi)} disabled={!onOverride}>
              {`Target ${noteName(midi)}${midi === note.suggestedMidi ? ' · suggested' : ''}`}
            </option>
          ))}
        </SelectField>
        <p className="inspector-note">
          {`Suggested ${suggested} · ${Math.round(note.confidence * 100)}% confidence${note.confidence < UNCERTAIN_BELOW ? ' · uncertain' : ''}`}
        </p>
        {several ? <p className="inspector-note">Pitch decisions apply to this note. Right-click the selection for group controls.</p> : null}
      </InspectorSection>
    </>
  );
}

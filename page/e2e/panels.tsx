// A test page with the note panels over fixture notes, for the browser suite and its
// screenshots. Edits are logged on window.panelEvents and applied to the fixture's settings.
import { StrictMode, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import '../src/roll/panels/panels.css';
import type { NoteGain, SungNote } from '../src/domain/audio';
import { initialSettings, type VocalSettings } from '../src/domain/session';
import { applySelectionEdit } from '../src/roll/noteOperations';
import { numberNotes } from '../src/roll/noteSplits';
import { NoteControls } from '../src/roll/panels/NoteControls';
import { NoteInspector } from '../src/roll/panels/NoteInspector';
import { NotePopup, notePopupTitle } from '../src/roll/panels/NotePopup';
import { NoteVolumeControls } from '../src/roll/panels/NoteVolumeControls';
import { NoteVolumeLane } from '../src/roll/panels/NoteVolumeLane';
import { NotesTable } from '../src/roll/panels/NotesTable';
import './tracks-fixture.css';

const events: unknown[][] = [];
(window as unknown as { panelEvents: unknown[][] }).panelEvents = events;
const log = (...event: unknown[]) => events.push(event);

const notes: SungNote[] = Array.from({ length: 24 }, (_, i) => ({
  id: `n${i}`,
  startSeconds: 0.5 + i * 0.7,
  endSeconds: 1 + i * 0.7,
  measuredMidi: 60.3 + ((i * 5) % 9),
  suggestedMidi: 60 + ((i * 5) % 9),
  confidence: i % 7 === 3 ? 0.4 : 0.9,
}));
const numbers = numberNotes(notes);
const levels = notes.map((note, i) => ({ noteId: note.id, rmsDbfs: i === 4 ? null : -30 + ((i * 7) % 12), peakDbfs: -12 }));

function Fixture() {
  const [settings, setSettings] = useState<VocalSettings>({
    ...initialSettings,
    noteGain: [{ noteId: 'n1', gainDb: 11 }],
    noteOverrides: [{ noteId: 'n2', mode: 'unchanged' }, { noteId: 'n3', mode: 'target', midi: 64 }],
  });
  const [selected, setSelected] = useState<string[]>(['n1', 'n2']);
  const [preview, setPreview] = useState<NoteGain[] | null>(null);
  const [popup, setPopup] = useState<{ x: number; y: number } | null>(null);
  const plot = useRef<HTMLDivElement>(null);
  const shownGains = [...(settings.noteGain ?? []).filter((gain) => !preview?.some((p) => p.noteId === gain.noteId)), ...(preview ?? [])];
  const edit = (change: Parameters<typeof applySelectionEdit>[1]) => {
    log('edit', change);
    setSettings((was) => applySelectionEdit(was, change));
  };
  return (
    <main className="tracks-fixture">
      <div
        ref={plot}
        className="fixture-plot"
        tabIndex={0}
        aria-label="Fixture plot"
        onContextMenu={(event) => {
          event.preventDefault();
          setPopup({ x: event.clientX, y: event.clientY });
        }}
      >
        Right-click for note controls · preview {preview ? preview.map((gain) => gain.gainDb).join(', ') : 'none'}
      </div>
      {popup ? (
        <NotePopup
          point={popup}
          title={notePopupTitle(selected.length, 60)}
          close={(focusPlot) => {
            setPopup(null);
            if (focusPlot) plot.current?.focus();
          }}
        >
          <NoteControls
            ids={selected}
            primary={notes.find((note) => note.id === selected[0]) ?? null}
            settings={settings}
            editing
            levels={levels}
            onSelectionEdit={edit}
            onHarmonyChordNotes={(ids, on) => log('chord', ids, on)}
            hasChords={false}
            onClearHighlight={() => {
              setSelected([]);
              setPopup(null);
            }}
          />
        </NotePopup>
      ) : null}
      <div className="fixture-lane">
        <NoteVolumeLane
          notes={notes}
          gains={settings.noteGain ?? []}
          levels={levels}
          start={0}
          span={12}
          enabled
          selectedIds={selected}
          onSelect={setSelected}
          onPreview={(gains) => {
            log('preview', gains);
            setPreview(gains);
          }}
          onCommit={(gains) => edit({ kind: 'volumeBatch', gains })}
        />
      </div>
      <div className="fixture-panels">
        <NoteInspector
          notes={notes}
          numbers={numbers}
          overrides={settings.noteOverrides}
          selectedId={selected[0] ?? null}
          selectedIds={selected}
          editing
          onSelect={(id) => setSelected([id])}
          onOverride={(override) => log('override', override)}
          onClearOverride={(id) => log('clear', id)}
          volumeControls={<NoteVolumeControls ids={selected} gains={shownGains} levels={levels} enabled onEdit={edit} />}
        />
        <NotesTable
          notes={notes}
          numbers={numbers}
          overrides={settings.noteOverrides}
          resetKey="fixture"
          editing
          onOverride={(override) => log('override', override)}
          onClearOverride={(id) => log('clear', id)}
          onSelect={(id) => setSelected([id])}
        />
      </div>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);

// A test page with the piano roll over a fake host and playback engine: the host stores every
// edit in a session reducer as the frame does, the engine only remembers where it was sought.
// Calls are logged on window.rollEvents.
import { StrictMode, useReducer, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import '../src/roll/roll.css';
import '../src/roll/panels/panels.css';
import type { AudioMetadata, PitchAnalysis, PitchFrame, SungNote } from '../src/domain/audio';
import { initialSessionState, sessionReducer, type SessionState } from '../src/domain/session';
import { sessionView } from '../src/domain/sessionView';
import { PianoRoll } from '../src/roll/PianoRoll';
import { applySelectionEdit } from '../src/roll/noteOperations';
import { mergeWithNext, numberNotes, splitNote } from '../src/roll/noteSplits';
import { settingsInputs } from '../src/roll/settingsInputs';
import './roll.css';

const events: unknown[][] = [];
const log = (...event: unknown[]) => events.push(event);
(window as unknown as { rollEvents: unknown[][] }).rollEvents = events;

const DURATION = 10;
const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
// Two notes with room around them, two that sit edge to edge between neighbours, and a lone one.
const sung: [number, number, number][] = [
  [1, 1.8, 60],
  [2, 2.6, 62.2],
  [2.6, 3.2, 63],
  [3.2, 4, 61],
  [5, 6, 64],
];
const notes: SungNote[] = sung.map(([start, end, midi], i) => ({
  id: `take-note-${i}`,
  startSeconds: start,
  endSeconds: end,
  measuredMidi: midi,
  suggestedMidi: Math.round(midi),
  confidence: 0.9,
}));
const frames: PitchFrame[] = [];
for (let t = 0; t < DURATION; t += 0.02) {
  const note = sung.find(([start, end]) => t >= start && t < end);
  frames.push(note ? { timeSeconds: t, frequencyHz: hz(note[2]), confidence: 0.9 } : { timeSeconds: t, frequencyHz: null, confidence: 0 });
}
const audio: AudioMetadata = {
  assetId: 'asset-1',
  fileName: 'take.wav',
  format: 'wav',
  durationSeconds: DURATION,
  sampleRateHz: 44100,
  channels: 1,
  bitDepth: 24,
};
const analysis: PitchAnalysis = { analysisId: 'take', assetId: 'asset-1', frames, notes, keyCandidates: [], warnings: [] };
const numbers = numberNotes(notes);

function start(): SessionState {
  const capabilities = { import: true, analysis: true, tuning: true, playback: true, export: true };
  let state = sessionReducer(initialSessionState, { type: 'capabilities', implemented: capabilities });
  state = sessionReducer(state, { type: 'import/succeeded', audio });
  return sessionReducer(state, { type: 'analyse/succeeded', analysis });
}

function Fixture() {
  const [session, dispatch] = useReducer(sessionReducer, null, start);
  const [position, setPosition] = useState(0);
  const [loop, setLoop] = useState<{ startSeconds: number; endSeconds: number } | null>(null);
  const [panel, setPanel] = useState<HTMLElement | null>(null);
  const view = sessionView(session);
  const settings = session.settings;
  const shown = view.analysis.kind === 'ready' ? view.analysis.analysis.notes : [];
  const edit = (next: typeof settings) => dispatch({ type: 'edit', settings: next });
  return (
    <main className="roll-fixture" style={{ padding: 16, display: 'grid', gridTemplateColumns: '1000px 240px', gap: 8 }}>
      <PianoRoll
        compact
        notePanel={panel}
        view={view.analysis}
        editing={view.editing}
        render={view.render}
        {...settingsInputs(settings)}
        noteNumbers={numbers}
        markers={settings.markers}
        loopRange={loop}
        positionSeconds={position}
        currentPosition={() => position}
        onSeek={(seconds) => (log('seek', seconds), setPosition(seconds))}
        onDragStart={() => log('dragStart')}
        onDragCommit={(commit) => {
          log('dragCommit', commit);
          if (commit.kind === 'pitch') dispatch({ type: 'edit/note', override: commit.override });
          else if (commit.kind === 'timing') edit(applySelectionEdit(settings, { kind: 'timing', timing: [{ noteId: commit.noteId, offsetSeconds: commit.offsetSeconds }] }));
          else {
            edit({
              ...settings,
              noteTiming: [...(settings.noteTiming ?? []).filter((e) => e.noteId !== commit.noteId), { noteId: commit.noteId, offsetSeconds: commit.offsetSeconds }],
              noteLengths: [...(settings.noteLengths ?? []).filter((e) => e.noteId !== commit.noteId), { noteId: commit.noteId, durationSeconds: commit.durationSeconds }],
            });
          }
        }}
        onSelectionEdit={(change) => (log('selectionEdit', change), edit(applySelectionEdit(settings, change)))}
        onOverride={(override) => (log('override', override), dispatch({ type: 'edit/note', override }))}
        onClearOverride={(noteId) => dispatch({ type: 'edit/note-clear', noteId })}
        onTiming={(noteId, offsetSeconds) => (log('timing', noteId, offsetSeconds), edit(applySelectionEdit(settings, { kind: 'timing', timing: [{ noteId, offsetSeconds }] })))}
        onSplit={(noteId, at) => {
          log('split', noteId, at);
          const next = splitNote(settings, shown, noteId, at);
          if (next) edit(next);
          return next !== null;
        }}
        onMerge={(noteId) => {
          log('merge', noteId);
          const next = mergeWithNext(settings, shown, noteId);
          if (next) edit(next);
          return next !== null;
        }}
        onUndo={() => dispatch({ type: 'undo' })}
        onRedo={() => dispatch({ type: 'redo' })}
        onLoopRange={(range) => (log('loopRange', range), setLoop(range))}
        onVolumePreview={(gains) => log('volumePreview', gains)}
        onMarkers={(markers) => edit({ ...settings, markers })}
      />
      <aside>
        <input aria-label="Fixture field" />
        <div ref={setPanel} />
      </aside>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);

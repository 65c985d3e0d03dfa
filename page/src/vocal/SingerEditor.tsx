// A further singer's notes in the piano-roll workspace: its key and correction, its own piano
// roll on the song's time line shifted by the singer's offset, and its edits stored in its own
// session after the core has fitted any timing they change.
import { useId, useRef, useState } from 'react';
import { desktopApi } from '../backend/client';
import { type SessionAction, type VocalSettings, currentRender } from '../domain/session';
import { sessionView } from '../domain/sessionView';
import { PianoRoll } from '../roll/PianoRoll';
import type { WaveformPeak } from '../roll/audioBuffers';
import { mergeWithNext, numberNotes, splitNote } from '../roll/noteSplits';
import { settingsInputs } from '../roll/settingsInputs';
import { useNoteLevels } from '../roll/useNoteLevels';
import type { PianoView } from '../roll/viewGeometry';
import { Alert } from '../ui';
import { CorrectionPanel } from './CorrectionPanel';
import { KeyPanel } from './KeyPanel';
import { type SingerCommit, dragCommit, selectionCommit, storeSingerEdit } from './singerCommits';
import type { SingerTrack } from './singerTrack';

export interface SingerEditorProps {
  singer: SingerTrack;
  disabled: boolean;
  onAction: (action: SessionAction) => void;
  onAnalyse: () => void;
  onTune: () => void;
  onCancel: () => void;
  peaks?: readonly WaveformPeak[];
  /** The song's position. */
  position: number;
  playing: boolean;
  currentPosition?: () => number;
  /** Seeks the song. */
  onSeek?: (seconds: number) => void;
  onPiano: (view: PianoView) => void;
  /** Undo and redo take the host's routing, which holds them while another operation runs. */
  onUndo: () => void;
  onRedo: () => void;
}

export function SingerEditor(props: SingerEditorProps) {
  const { singer, disabled, onAction } = props;
  const id = useId();
  const session = singer.session;
  const view = sessionView(session);
  const settings = session.settings;
  const analysis = session.analysis.kind === 'ready' ? (session.analysis.folded ?? session.analysis.analysis) : null;
  const analysisId = analysis?.analysisId ?? null;
  const notes = view.analysis.kind === 'ready' ? view.analysis.analysis.notes : [];
  const [error, setError] = useState<string | null>(null);
  const [panel, setPanel] = useState<HTMLElement | null>(null);
  const { levels } = useNoteLevels(analysisId, analysis, settings);
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  const offset = singer.offsetSeconds;

  const commit = async (change: SingerCommit) => {
    if (disabled || !analysisId) return;
    const outcome = await storeSingerEdit(change, {
      analysisId,
      current: () => latestSettings.current,
      resolve: desktopApi.resolveNoteTiming,
    });
    if (outcome.kind === 'dropped') return;
    if (outcome.kind === 'refused') {
      setError(outcome.message);
      return;
    }
    setError(null);
    onAction({ type: 'edit', settings: outcome.settings, group: outcome.group });
  };
  const structural = (next: VocalSettings | null) => {
    if (!next || disabled) return false;
    void commit({ settings: next, resolve: false });
    return true;
  };

  return (
    <section className="singer-editor" aria-labelledby={`${id}-heading`}>
      <header className="singer-editor-head">
        <h2 id={`${id}-heading`}>Editing {singer.name}</h2>
        <KeyPanel
          view={view.analysis}
          settings={settings}
          enabled={!disabled && view.editing.enabled}
          busy={view.render.kind === 'rendering'}
          onChange={(next) => onAction({ type: 'edit', settings: next })}
          onUseKey={(candidate) => onAction({ type: 'edit', settings: { ...settings, keyOverride: candidate.key } })}
        />
        <CorrectionPanel
          settings={settings}
          enabled={!disabled && view.editing.enabled}
          render={view.render}
          onChange={(next, group) => onAction({ type: 'edit', settings: next, group })}
          onApply={props.onTune}
          onCancel={props.onCancel}
        />
        {view.render.kind !== 'current' && analysis ? (
          <p className="hint">Apply correction to hear this singer’s latest edits. Other singers keep their own tuning.</p>
        ) : null}
        {error ? (
          <Alert tone="danger" title="Vocal edit">
            {error}
          </Alert>
        ) : null}
      </header>
      <div className="singer-editor-body">
        <PianoRoll
          key={analysisId ?? 'none'}
          view={view.analysis}
          editing={view.editing}
          render={view.render}
          renderedSettings={currentRender(session)?.settings ?? null}
          {...settingsInputs(settings)}
          noteLevels={levels}
          noteNumbers={analysis ? numberNotes(analysis.notes) : undefined}
          vocalWaveform={props.peaks}
          positionSeconds={Math.max(0, props.position - offset)}
          playing={props.playing}
          currentPosition={props.currentPosition ? () => Math.max(0, props.currentPosition!() - offset) : undefined}
          savedView={singer.piano}
          compact
          notePanel={panel}
          onViewChange={props.onPiano}
          onSeek={props.onSeek ? (seconds) => props.onSeek!(seconds + offset) : undefined}
          onDragCommit={(change) => void commit(dragCommit(settings, change))}
          onSelectionEdit={(change) => void commit(selectionCommit(settings, change))}
          onOverride={(override) => onAction({ type: 'edit/note', override })}
          onClearOverride={(noteId) => onAction({ type: 'edit/note-clear', noteId })}
          onTiming={(noteId, offsetSeconds) => void commit(dragCommit(settings, { kind: 'timing', noteId, offsetSeconds }))}
          onSplit={(noteId, at) => structural(splitNote(settings, notes, noteId, at))}
          onMerge={(noteId) => structural(mergeWithNext(settings, notes, noteId))}
          onUndo={props.onUndo}
          onRedo={props.onRedo}
          onAnalyse={props.onAnalyse}
          onCancel={props.onCancel}
        />
        <aside className="singer-notes" aria-label={`${singer.name} notes`} ref={setPanel} />
      </div>
    </section>
  );
}

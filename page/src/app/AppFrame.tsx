// The one screen of the page: it connects to the core once, owns the lead vocal's editing
// state and wires the toolbar, the workspace and the import, analysis and apply flows.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { desktopApi, hasDesktopShell, normalizeError } from '../backend/client';
import {
  currentAudio,
  currentRender,
  initialSessionState,
  sessionReducer,
  type SessionAction,
  type VocalSettings,
} from '../domain/session';
import { sessionView } from '../domain/sessionView';
import { PianoRoll } from '../roll/PianoRoll';
import { numberNotes } from '../roll/noteSplits';
import { settingsInputs } from '../roll/settingsInputs';
import { Alert, Button, Reveal } from '../ui';
import { CorrectionPanel } from '../vocal/CorrectionPanel';
import { KeyPanel } from '../vocal/KeyPanel';
import { PhraseTimingPanel } from '../backing/PhraseTimingPanel';
import { ExportDialog } from '../export/ExportDialog';
import { useExport, useExportShortcut } from '../export/useExport';
import { AudioPreviewDialog } from './AudioPreviewDialog';
import { useAutoApply, type AutoApplyScheduler } from './autoApply';
import { frameReducer, initialFrameState, type FrameAction } from './frameState';
import { FrameToolbar } from './FrameToolbar';
import { LeadAnalysis } from './LeadAnalysis';
import { useLeadNoteEdits } from './leadNoteEdits';
import { LeadVocalPanel } from './LeadVocalPanel';
import { autoApplyKey, leadAnalysisId, useLeadFlows } from './leadFlows';
import { NotesSidebar } from './NotesSidebar';
import { NotInBuild } from './NotInBuild';
import { useSessionActions } from './sessionActions';
import { PreviewNotice } from './PreviewNotice';
import { RenderBadge } from '../vocal/RenderBadge';
import {
  autosaveText,
  connectedStatus,
  correctionProblem,
  longStatus,
  sessionTitle,
  shortStatus,
  type StatusInputs,
} from './statusText';
import { useFoldedPitch } from './useFoldedPitch';
import { FrameTransport } from './FrameTransport';
import { INITIAL_MIX, productPlaybackDeps } from './playbackDeps';
import { useFramePlayback } from './useFramePlayback';

export interface AppFrameProps {
  onNewProject: () => void;
}

/** The connection line: one app_status call per frame, whose reply enables the capabilities. */
function useShellStatus(dispatch: (action: SessionAction) => void, frame: (action: FrameAction) => void) {
  useEffect(() => {
    if (!hasDesktopShell()) return;
    let current = true;
    desktopApi.status().then(
      (reply) => {
        if (!current) return;
        frame({ type: 'shell', status: connectedStatus(reply.version) });
        dispatch({ type: 'capabilities', implemented: reply.implemented });
      },
      (failure: unknown) => {
        if (current) frame({ type: 'shell', status: { state: 'error', text: normalizeError(failure, 'app_status').message } });
      },
    );
    return () => {
      current = false;
    };
  }, [dispatch, frame]);
}

export function AppFrame({ onNewProject }: AppFrameProps) {
  const [lead, dispatch] = useReducer(sessionReducer, initialSessionState);
  const [shown, frame] = useReducer(frameReducer, null, () => initialFrameState(hasDesktopShell()));
  useShellStatus(dispatch, frame);
  const { workspace, dialog, working, blocking, viewEpoch, saveStatus } = shown;
  const operation = useRef(false);
  const scheduler = useRef<AutoApplyScheduler | null>(null);

  const flows = useLeadFlows({ lead, dispatch, operation, viewEpoch, scheduler, frame });
  const { requestSessionAction } = useSessionActions({ operation, frame, onNewProject });

  const view = sessionView(lead);
  const audio = currentAudio(lead);

  const autoEnabled =
    view.tuningEnabled && view.render.kind !== 'current' && !working && !blocking && dialog?.kind !== 'preview';
  scheduler.current = useAutoApply(
    autoApplyKey(viewEpoch, leadAnalysisId(lead), lead.settings),
    autoEnabled,
    flows.applyCorrection,
  );

  const routeFold = useCallback((vocalId: string, action: SessionAction) => {
    if (vocalId === 'lead') dispatch(action);
  }, []);
  useFoldedPitch([['lead', lead]], routeFold);

  const edit = useCallback((settings: VocalSettings, group?: string) => dispatch({ type: 'edit', settings, group }), []);
  const notice = useCallback((text: string | null) => frame({ type: 'edit-notice', text }), []);
  const noteEdits = useLeadNoteEdits(lead, dispatch, notice);
  const [notePanel, setNotePanel] = useState<HTMLElement | null>(null);
  const analysed = lead.analysis.kind === 'ready' ? (lead.analysis.folded ?? lead.analysis.analysis) : null;
  const noteNumbers = useMemo(() => (analysed ? numberNotes(analysed.notes) : undefined), [analysed]);
  const closeDialog = useCallback(() => frame({ type: 'dialog/close' }), []);

  const [mix, setMix] = useState(INITIAL_MIX);
  const playback = useFramePlayback({
    lead,
    enabled: view.transport.enabled && !blocking && dialog?.kind !== 'preview',
    mix,
    deps: productPlaybackDeps,
  });

  const exporter = useExport({
    lead,
    render: view.render,
    dispatch,
    mix,
    leadMuteSpans: playback.leadMuteSpans,
    guard: operation,
    pausePlayback: playback.pause,
  });
  const openExport = useCallback(() => frame({ type: 'dialog/open', dialog: { kind: 'export' } }), []);
  useExportShortcut(openExport, dialog === null && !blocking);

  const status: StatusInputs = { progress: null, autosaving: false, working, saveStatus, dirty: false, sessionPath: null };
  const problem = correctionProblem(view.render, lead.render.kind === 'done' ? lead.render.issue : undefined, null);
  const locked = working || blocking;
  // Without a seek the roll starts no pointer gesture: only while the player is ready and
  // nothing else holds the recording.
  const seekable =
    playback.ready && !locked && view.recording.kind !== 'importing' && view.exportState.kind !== 'busy';

  return (
    <div
      className="app app-with-session studio-focus"
      data-workflow-stage={view.stage}
      data-workspace={workspace}
    >
      <FrameToolbar
        title={sessionTitle(null, audio !== null)}
        sessionPath={null}
        shortStatus={shortStatus(status)}
        longStatus={longStatus(status)}
        dirty={false}
        hasRecording={audio !== null}
        autosave={autosaveText(null, null)}
        autosaveOn={false}
        locked={locked}
        workspace={workspace}
        onWorkspace={(view) => frame({ type: 'workspace', view })}
        updating={view.render.kind === 'rendering'}
        problem={problem}
        shellStatus={shown.shellStatus}
        about={shown.about}
        onAbout={() => frame({ type: 'about/toggle' })}
        onNewProject={() => requestSessionAction('new')}
        onExport={openExport}
        sessionError={shown.sessionError}
      />
      <main className="workspace" inert={working}>
        <Reveal open={shown.about} gap={8}>
          <PreviewNotice available={lead.capabilities.import} />
        </Reveal>
        {workspace === 'piano' && audio === null ? (
          <Button className="workspace-import" icon="import" onClick={() => frame({ type: 'workspace', view: 'tracks' })}>
            Import a vocal…
          </Button>
        ) : null}
        {workspace === 'tracks' ? (
          <div className="tracks-view">
            <LeadVocalPanel
              view={view.recording}
              enabled={view.importEnabled && !blocking}
              onImport={flows.pickImport}
              onCancel={flows.cancelOperation}
              badge={<RenderBadge render={view.render} />}
            >
              <LeadAnalysis view={view} onAnalyse={flows.analyseLead} onCancel={flows.cancelOperation} />
              <KeyPanel
                view={view.analysis}
                settings={lead.settings}
                enabled={view.editing.enabled}
                busy={view.render.kind === 'rendering'}
                onChange={edit}
                onUseKey={(candidate) => edit({ ...lead.settings, keyOverride: candidate.key })}
              />
              <CorrectionPanel
                automatic
                settings={lead.settings}
                enabled={view.editing.enabled}
                render={view.render}
                onChange={edit}
                onApply={flows.applyCorrection}
                onCancel={flows.cancelOperation}
                extra={
                  <PhraseTimingPanel
                    settings={lead.settings}
                    enabled={view.editing.enabled}
                    onChange={(patch) => edit({ ...lead.settings, ...patch })}
                    timingMoves={view.render.kind === 'current' ? view.render.render.timingMoves : []}
                  />
                }
              />
            </LeadVocalPanel>
            <NotInBuild screen="The tracks page with the instrumental, singers and harmonies" />
          </div>
        ) : null}
        {workspace === 'piano' ? (
          <div className="piano-view">
            <div className="piano-main">
              {shown.editNotice ? (
                <Alert tone="warn" title="Note edit">
                  {shown.editNotice}
                </Alert>
              ) : null}
              <PianoRoll
                key={analysed?.analysisId ?? 'none'}
                view={view.analysis}
                editing={view.editing}
                render={view.render}
                renderedSettings={currentRender(lead)?.settings ?? null}
                {...settingsInputs(lead.settings)}
                audioDuration={audio?.durationSeconds}
                noteNumbers={noteNumbers}
                markers={lead.settings.markers}
                chordLane={
                  // Until the instrumental is in the frame, chords come only with an opened
                  // session, and with no offset their time is the vocal's.
                  lead.settings.chords?.length
                    ? {
                        chords: lead.settings.chords,
                        songKey: lead.settings.keyOverride ?? analysed?.keyCandidates[0]?.key ?? null,
                        status: 'idle',
                        enabled: view.editing.enabled,
                        playhead: playback.currentPosition,
                        onChange: (chords) => edit({ ...lead.settings, chords }, 'chords'),
                      }
                    : null
                }
                loopRange={lead.review.loop}
                positionSeconds={playback.position}
                playing={playback.playing}
                currentPosition={playback.currentPosition}
                vocalWaveform={playback.vocalWaveform ?? undefined}
                onSeek={seekable ? playback.seek : undefined}
                savedView={shown.pianoView}
                compact
                notePanel={notePanel}
                onViewChange={(pianoView) => frame({ type: 'piano/view', view: pianoView })}
                onAnalyse={flows.analyseLead}
                onCancel={flows.cancelOperation}
                {...noteEdits}
              />
            </div>
            <NotesSidebar onPanel={setNotePanel} />
          </div>
        ) : null}
        {workspace === 'chain' ? <NotInBuild screen="The chain editor" /> : null}
      </main>
      <footer className="transport-bar">
        <FrameTransport
          view={view.transport}
          playback={playback}
          dispatch={dispatch}
          loop={lead.review.loop}
          mix={mix}
          onMix={setMix}
        />
      </footer>
      {dialog?.kind === 'export' ? (
        <ExportDialog
          onClose={closeDialog}
          view={view.exportState}
          render={view.render}
          hasAudio={audio !== null}
          hasBacking={mix.backing !== undefined}
          loop={lead.review.loop}
          sampleRateHz={audio?.sampleRateHz ?? null}
          vocalChannels={audio?.channels ?? 1}
          additionalVocals={0}
          timing={exporter.timing}
          onExport={exporter.run}
        />
      ) : null}
      {dialog?.kind === 'preview' ? (
        <AudioPreviewDialog
          path={dialog.path}
          onClose={closeDialog}
          onChoose={() => {
            closeDialog();
            void flows.pickImport();
          }}
          onImport={flows.importFromPath}
        />
      ) : null}
    </div>
  );
}

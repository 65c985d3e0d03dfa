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
import type { MixState } from '../domain/mixState';
import { sessionView } from '../domain/sessionView';
import { PianoRoll } from '../roll/PianoRoll';
import { numberNotes } from '../roll/noteSplits';
import { settingsInputs } from '../roll/settingsInputs';
import type { PianoView } from '../roll/viewGeometry';
import { Button, Reveal } from '../ui';
import { CorrectionPanel } from '../vocal/CorrectionPanel';
import { KeyPanel } from '../vocal/KeyPanel';
import { PhraseTimingPanel } from '../backing/PhraseTimingPanel';
import { keepsAlignmentPreview } from '../backing/alignmentSuggestion';
import { AudioPreviewDialog } from '../importing/AudioPreviewDialog';
import { InstrumentalPanel } from '../importing/InstrumentalPanel';
import { PathEntryDialog } from '../importing/PathEntryDialog';
import type { PathEntryMode } from '../importing/pathEntryTexts';
import { useImportFlows } from './importFlows';
import { choosePathEntry } from './pathEntryChoice';
import { ExportDialog } from '../export/ExportDialog';
import { useExport } from '../export/useExport';
import { useAutoApply, type AutoApplyScheduler } from './autoApply';
import { frameReducer, initialFrameState, type FrameAction } from './frameState';
import { initialSessionFile, sessionFileReducer, type SessionFileAction } from './sessionFileState';
import { FrameToolbar } from './FrameToolbar';
import { LeadAnalysis } from './LeadAnalysis';
import { useLeadNoteEdits } from './leadNoteEdits';
import { LeadVocalPanel } from './LeadVocalPanel';
import { autoApplyKey, leadAnalysisId, useLeadFlows } from './leadFlows';
import { NotesSidebar } from './NotesSidebar';
import { FrameChainView } from './FrameChainView';
import { jobsBusy, useSessionActions, type GatedAction } from './sessionActions';
import { SaveConfirmDialog } from './SaveConfirmDialog';
import { useFrameCommands } from './frameCommands';
import { useRouteUndo } from './routeUndo';
import { useTrackOverview } from './useTrackOverview';
import type { AppUpdate } from './useAppUpdate';
import { UpdateMenuItems } from './UpdateMenuItems';
import { UpdateNotice } from './UpdateNotice';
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
import { InstrumentalAnalysis } from './InstrumentalAnalysis';
import { useFrameChords } from './useFrameChords';
import { INITIAL_MIX, productPlaybackDeps } from './playbackDeps';
import { useFramePlayback } from './useFramePlayback';
import { useSessionFile } from './useSessionFile';
import { useAddSingerTrack } from './singers/addSingerTrack';
import { FrameSingerEditor } from './singers/FrameSingers';
import { useFrameHarmonies } from './harmony/useFrameHarmonies';
import { FrameTracks } from './harmony/FrameTracks';
import { VocalTracksAlert } from './singers/SingerRows';
import { songTransport, useFrameSingers } from './singers/useFrameSingers';
import { VocalToEdit } from './singers/VocalToEdit';
import type { PlaybackEngine } from './usePlaybackEngine';
import { useHarmonyVoices } from '../harmony/useHarmonyVoices';
import { rvcTrackProps } from '../harmony/rvcTrackProps';

export interface AppFrameProps {
  onNewProject: () => void;
  update: AppUpdate;
  /** Open the last session once connected; off in every frame after a new project. */
  reopenAtStart?: boolean;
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

export function AppFrame({ onNewProject, update, reopenAtStart = true }: AppFrameProps) {
  const [lead, dispatch] = useReducer(sessionReducer, initialSessionState);
  const [shown, frameOnly] = useReducer(frameReducer, null, () => initialFrameState(hasDesktopShell()));
  const [file, fileOnly] = useReducer(sessionFileReducer, initialSessionFile);
  const frame = useCallback((action: FrameAction | SessionFileAction) => {
    if (!action.type.startsWith('file/')) frameOnly(action as FrameAction);
    fileOnly(action);
  }, []);
  useShellStatus(dispatch, frame);
  const { workspace, dialog, working, blocking, viewEpoch, saveStatus } = shown;
  const operation = useRef(false);
  const scheduler = useRef<AutoApplyScheduler | null>(null);
  const [mix, setMix] = useState(INITIAL_MIX);
  const singers = useFrameSingers({ lead, dispatchLead: dispatch, operation, onMix: setMix });

  const flows = useLeadFlows({ lead, dispatch, operation, viewEpoch, scheduler, frame });

  const view = useMemo(() => sessionView(lead), [lead]);
  const audio = currentAudio(lead);

  const autoEnabled =
    view.tuningEnabled && view.render.kind !== 'current' && !working && !blocking && dialog?.kind !== 'preview';
  scheduler.current = useAutoApply(
    autoApplyKey(viewEpoch, leadAnalysisId(lead), lead.settings),
    autoEnabled,
    flows.applyCorrection,
  );

  const dispatchSinger = singers.singers.dispatch;
  const routeFold = useCallback((vocalId: string, action: SessionAction) => {
    if (vocalId === 'lead') dispatch(action);
    else dispatchSinger(vocalId, action);
  }, [dispatchSinger]);
  useFoldedPitch([['lead', lead], ...singers.singers.tracks.map((track) => [track.id, track.session] as const)], routeFold);

  const edit = useCallback((settings: VocalSettings, group?: string) => dispatch({ type: 'edit', settings, group }), []);
  const player = useRef<PlaybackEngine | null>(null);
  const noteEdits = useLeadNoteEdits({ lead, dispatch, frame, operation, player, previewAllowed: !working && !blocking && dialog === null });
  const [notePanel, setNotePanel] = useState<HTMLElement | null>(null);
  const analysed = lead.analysis.kind === 'ready' ? (lead.analysis.folded ?? lead.analysis.analysis) : null;
  const noteNumbers = useMemo(() => (analysed ? numberNotes(analysed.notes) : undefined), [analysed]);
  const closeDialog = useCallback(() => frame({ type: 'dialog/close' }), []);

  const imports = useImportFlows({ operation, frame, dispatch, settings: () => lead.settings, setMix, onImported: singers.leadReplaced });
  const openPathEntry = (mode: PathEntryMode) => frame({ type: 'dialog/open', dialog: { kind: 'path-entry', mode } });
  const voiceAudio = useHarmonyVoices(lead, mix);
  // The chain editor opens on the track whose effects were asked for last; the lead's until then.
  const [effectsTarget, setEffectsTarget] = useState('vocal');
  const voiceReady = useCallback((id: string) => voiceAudio.stateMap.get(id)?.buffer != null, [voiceAudio.stateMap]);
  const playback = useFramePlayback({
    lead,
    enabled: view.transport.enabled && !blocking && dialog?.kind !== 'preview',
    mix,
    deps: productPlaybackDeps,
    singers,
    volumePreview: noteEdits.volumePreview,
    pianoView: shown.pianoView,
    harmonies: voiceAudio.playbackVoices,
  });
  player.current = playback;
  const addSingerTrack = useAddSingerTrack({
    lead,
    importTrack: singers.singers.importTrack,
    operation,
    frame,
    pause: playback.pause,
    setEdited: singers.setEdited,
  });
  const singerProps = { singers, playback, dispatchLead: dispatch, onCancel: flows.cancelOperation };

  const chordLane = useFrameChords({
    settings: lead.settings,
    analysed,
    enabled: view.editing.enabled,
    mix,
    playback,
    pianoView: shown.pianoView,
    onEdit: edit,
  });
  const changeMix = (next: MixState) => {
    if (!keepsAlignmentPreview(mix, next)) frame({ type: 'alignment/preview', preview: null });
    setMix(next);
  };
  const keepPianoView = useCallback((pianoView: PianoView) => frame({ type: 'piano/view', view: pianoView }), []);

  const openExport = useCallback(() => frame({ type: 'dialog/open', dialog: { kind: 'export' } }), [frame]);
  const [pending, setPending] = useState<GatedAction | null>(null);
  const session = useSessionFile({
    lead,
    dispatch,
    singers: singers.singers.tracks,
    replaceSingers: singers.leadReplaced,
    dispatchSinger,
    mix,
    setMix,
    piano: shown.pianoView,
    file,
    frame,
    operation,
    playback,
    onNewProject,
    reopenAtStart,
    connected: shown.shellStatus.state === 'connected',
    dialogOpen: dialog !== null || pending !== null,
    working,
    blocking,
    notePreviewBusy: noteEdits.previewStatus === 'preparing' || playback.auditioningNote,
  });
  const { dirty } = session;
  const gate = useSessionActions({
    operation,
    frame,
    working,
    blocking,
    jobsBusy: jobsBusy({
      lead: view,
      singerBusy: singers.singers.busy,
      notePreview: noteEdits.previewStatus,
      harmoniesHold: voiceAudio.holdsUpdate,
    }),
    unsaved: dirty,
    updateKind: update.state.kind,
    pause: playback.pause,
    startNewProject: () => void session.startNewProject(),
    openSession: (path) => void session.openSession(path),
    saveCurrentSession: () => session.saveCurrentSession(),
    install: update.install,
    pending,
    setPending,
  });
  const { requestSessionAction } = gate;
  const routeUndo = useRouteUndo({
    operation,
    workspace,
    editedSinger: singers.edited?.id ?? null,
    dispatchSinger,
    canUndo: view.editing.canUndo,
    canRedo: view.editing.canRedo,
    dispatch,
    frame,
    dropPendingEdits: noteEdits.dropPendingEdits,
  });
  useFrameCommands({
    request: requestSessionAction,
    save: (as) => void session.saveCurrentSession(as),
    routeUndo,
    openExport,
  });

  const exporter = useExport({
    lead,
    render: view.render,
    dispatch,
    mix,
    setMix,
    leadMuteSpans: playback.leadMuteSpans,
    singers: singers.singers.tracks,
    guard: operation,
    pausePlayback: playback.pause,
    snapshotChain: playback.snapshotChain,
    harmonies: voiceAudio.exportCheck,
  });
  const status: StatusInputs = {
    progress: file.progress,
    autosaving: file.autosaving,
    working,
    saveStatus,
    dirty,
    sessionPath: file.path,
  };
  const problem = correctionProblem(view.render, lead.render.kind === 'done' ? lead.render.issue : undefined, noteEdits.previewError);
  const harmonyFrame = useFrameHarmonies({
    lead,
    analysed,
    mix,
    setMix,
    operation,
    chordLane,
    importRunning: view.recording.kind === 'importing',
    leadBadge: <RenderBadge render={view.render} />,
    leadProblem: problem,
    onImportHarmonyPath: () => openPathEntry('harmony'),
    edit,
  });
  const harmonyTracks = harmonyFrame.tracks;
  const trackOverview = useTrackOverview({
    mix,
    setMix,
    leadName: audio?.fileName,
    backing: playback.backingWaveform,
    voiceStates: voiceAudio.stateMap,
    onHarmony: harmonyTracks.harmonies.change,
    volumeEnabled: audio !== null && view.importEnabled && !blocking,
    onChoose: imports.pickAudioForPreview,
    onManageTracks: () => frame({ type: 'workspace', view: 'tracks' }),
  });
  // The song's tracks over the roll start folded to the vocal's strip.
  const [tracksExpanded, setTracksExpanded] = useState(false);
  const locked = working || blocking || singers.singers.busy;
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
        title={sessionTitle(file.path, audio !== null)}
        sessionPath={file.path}
        shortStatus={shortStatus(status)}
        longStatus={longStatus(status)}
        dirty={dirty}
        hasRecording={audio !== null}
        autosave={autosaveText(file.path, file.lastSaved === null ? null : new Date(file.lastSaved).toLocaleTimeString())}
        autosaveOn={file.path !== null}
        onOpen={() => requestSessionAction('open')}
        onOpenPath={hasDesktopShell() ? () => openPathEntry('session') : undefined}
        onSave={() => void session.saveCurrentSession()}
        onSaveAs={() => void session.saveCurrentSession(true)}
        locked={locked}
        workspace={workspace}
        onWorkspace={(view) => frame({ type: 'workspace', view })}
        updating={view.render.kind === 'rendering' || singers.singers.busy || singers.audio.loading}
        problem={problem}
        shellStatus={shown.shellStatus}
        about={shown.about}
        onAbout={() => frame({ type: 'about/toggle' })}
        onNewProject={() => requestSessionAction('new')}
        onExport={openExport}
        settingsItems={
          hasDesktopShell() ? (
            <UpdateMenuItems
              state={update.state}
              onCheck={() => update.checkForUpdate(true)}
              onInstall={() => requestSessionAction('update')}
            />
          ) : null
        }
        sessionError={shown.sessionError ?? file.autosaveError}
      />
      <main className="workspace" inert={working || pending !== null}>
        <UpdateNotice state={update.state} onInstall={() => requestSessionAction('update')} />
        <Reveal open={shown.about} gap={8}>
          <PreviewNotice available={lead.capabilities.import} />
        </Reveal>
        <VocalTracksAlert text={singers.singers.error ?? singers.audio.error} />
        {workspace === 'piano' && audio === null ? (
          <Button className="workspace-import" icon="import" onClick={() => frame({ type: 'workspace', view: 'tracks' })}>
            Import a vocal…
          </Button>
        ) : null}
        {workspace === 'tracks' ? (
          <div className="tracks-view">
            <FrameTracks
              {...harmonyTracks}
              onEffects={(target) => {
                setEffectsTarget(target);
                frame({ type: 'workspace', view: 'chain' });
              }}
              {...rvcTrackProps(voiceAudio, harmonyTracks.harmonies.change, hasDesktopShell() && view.recording.kind !== 'importing')}
              mixEnabled={view.importEnabled && view.recording.kind !== 'importing'}
              leadHeader={
            <LeadVocalPanel
              view={view.recording}
              enabled={view.importEnabled && !blocking}
              onImport={() => imports.pickAudioForPreview('vocal')}
              onPathImport={() => openPathEntry('vocal')}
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
                backingKey={mix.backing ? playback.backingKey : undefined}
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
              }
              instrumentalHeader={
            <InstrumentalPanel
              mix={mix}
              monitor
              enabled={audio !== null && view.importEnabled && !locked}
              ready={playback.backingReady}
              error={shown.instrumentalError ?? playback.backingError}
              onChoose={() => imports.pickAudioForPreview('backing')}
              onPathChoose={() => openPathEntry('backing')}
              onChange={changeMix}
            >
              {mix.backing ? (
                <InstrumentalAnalysis
                  playback={playback}
                  mix={mix}
                  onMix={setMix}
                  settings={lead.settings}
                  enabled={view.editing.enabled}
                  onEdit={edit}
                  pianoView={shown.pianoView}
                  onPianoView={(pianoView) => frame({ type: 'piano/view', view: pianoView })}
                  preview={shown.alignmentPreview}
                  onPreview={(preview) => frame({ type: 'alignment/preview', preview })}
                />
              ) : null}
            </InstrumentalPanel>
              }
              singerRows={{
              ...singerProps,
              mix,
              locked,
              canAdd: audio !== null && !locked,
              onAdd: () => void addSingerTrack(),
              onAddPath: () => openPathEntry('singer'),
              onEditNotes: (id) => {
                singers.setEdited(id);
                frame({ type: 'workspace', view: 'piano' });
              },
              }}
            />
          </div>
        ) : null}
        {workspace === 'piano' ? (
          <VocalToEdit
            tracks={singers.singers.tracks}
            edited={singers.edited?.id ?? null}
            leadFileName={audio?.fileName ?? ''}
            disabled={locked}
            onChoose={singers.setEdited}
          />
        ) : null}
        {workspace === 'piano' && singers.edited ? <FrameSingerEditor {...singerProps} disabled={locked} routeUndo={routeUndo} /> : null}
        {workspace === 'piano' && !singers.edited ? (
          <div className="piano-view">
            <div className="piano-main">
              <PianoRoll
                key={`${viewEpoch}:${lead.analysis.kind === 'ready' ? lead.analysis.analysis.analysisId : 'none'}`}
                view={view.analysis}
                editing={view.editing}
                render={view.render}
                renderedSettings={currentRender(lead)?.settings ?? null}
                {...settingsInputs(lead.settings)}
                audioDuration={audio?.durationSeconds}
                noteNumbers={noteNumbers}
                markers={lead.settings.markers}
                chordLane={chordLane}
                {...harmonyFrame.noteMenu}
                loopRange={lead.review.loop}
                positionSeconds={playback.position}
                playing={playback.playing}
                currentPosition={playback.currentPosition}
                vocalWaveform={playback.vocalWaveform ?? undefined}
                trackOverview={trackOverview}
                tracksExpanded={tracksExpanded}
                onTracksExpanded={setTracksExpanded}
                onSeek={seekable ? playback.seek : undefined}
                savedView={shown.pianoView}
                compact
                notePanel={notePanel}
                onViewChange={keepPianoView}
                onAnalyse={flows.analyseLead}
                onCancel={flows.cancelOperation}
                {...noteEdits.roll}
                onUndo={() => routeUndo('undo')}
                onRedo={() => routeUndo('redo')}
              />
            </div>
            <NotesSidebar onPanel={setNotePanel} />
          </div>
        ) : null}
        {workspace === 'chain' ? (
          <FrameChainView mix={mix} setMix={setMix} playback={playback} singers={singers} leadFileName={audio?.fileName ?? null} markers={lead.settings.markers}
            requestedTrack={effectsTarget}
            voiceReady={voiceReady}
          />
        ) : null}
      </main>
      <footer className="transport-bar">
        <FrameTransport
          view={audio ? songTransport(view.transport, singers) : view.transport}
          playback={{ ...playback, ready: playback.ready && singers.audioReady }}
          dispatch={dispatch}
          loop={lead.review.loop}
          mix={mix}
          onMix={setMix}
        />
      </footer>
      {pending !== null ? (
        <SaveConfirmDialog
          action={pending}
          sessionPath={file.path}
          sessionError={shown.sessionError}
          working={working}
          onSave={() => void gate.saveThenRun()}
          onContinue={gate.continueWithoutSaving}
          onCancel={gate.cancelPending}
        />
      ) : null}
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
          purpose={dialog.purpose}
          onClose={closeDialog}
          onChoose={() => {
            closeDialog();
            void imports.pickAudioForPreview(dialog.purpose);
          }}
          onImport={(path) => imports.importChosenAudio(path, dialog.purpose)}
        />
      ) : null}
      {dialog?.kind === 'path-entry' ? (
        <PathEntryDialog
          mode={dialog.mode}
          onClose={closeDialog}
          onChoose={(path) =>
            choosePathEntry(dialog.mode, path, {
              frame,
              openSession: (typed) => requestSessionAction('open', typed),
              addSinger: (typed) => void addSingerTrack(typed),
              addHarmony: (typed) => void harmonyFrame.importVoice(typed),
            })
          }
        />
      ) : null}
    </div>
  );
}

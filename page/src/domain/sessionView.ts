// What a vocal's screens show and allow, derived from its SessionState. Screens read this
// record, never the state member by member; it is pure and allocates only small records, so
// editors memoised on its analysis, settings and render see the same objects between redraws.
import type { AppError, AudioMetadata, CorrectedAudio, NoteOverride, PitchAnalysis } from './audio';
import {
  canRedo,
  canUndo,
  currentAudio,
  currentRender,
  effectiveAnalysis,
  isRenderStale,
  type RenderIssue,
  type SessionState,
  type VocalSettings,
} from './session';

export interface PresentedError {
  title: string;
  detail: string;
}

export type RecordingView =
  | { kind: 'empty' }
  | { kind: 'importing'; fileName: string | null; progress: null }
  | { kind: 'ready'; audio: AudioMetadata }
  | ({ kind: 'error'; retained: AudioMetadata | null } & PresentedError);

export type AnalysisView =
  | { kind: 'empty'; reason: 'no-recording' | 'not-run' }
  | { kind: 'busy'; progress: null }
  | { kind: 'ready'; audio: AudioMetadata; analysis: PitchAnalysis }
  | ({ kind: 'error' } & PresentedError);

export type RenderView =
  | { kind: 'none' }
  | { kind: 'rendering'; progress: null }
  | { kind: 'cancelled' }
  | ({ kind: 'error' } & PresentedError)
  | { kind: 'current'; render: CorrectedAudio }
  | { kind: 'stale'; render: CorrectedAudio; reason: string; issue: RenderIssue | undefined };

export type ExportView =
  | { kind: 'busy'; phase: string }
  | { kind: 'done'; outputPath: string }
  | ({ kind: 'error' } & PresentedError)
  | { kind: 'unavailable'; reason: string }
  | { kind: 'ready' };

export type Stage =
  | 'empty'
  | 'importing'
  | 'imported'
  | 'analysing'
  | 'analysed'
  | 'tuning'
  | 'review'
  | 'exporting'
  | 'exported'
  | 'error';

export interface TransportView {
  enabled: boolean;
  playing: boolean;
  source: 'original' | 'corrected';
  hasCorrected: boolean;
  positionSeconds: number;
  durationSeconds: number | null;
  loop: boolean;
}

export interface SessionView {
  stage: Stage;
  recording: RecordingView;
  importEnabled: boolean;
  analysis: AnalysisView;
  analyseEnabled: boolean;
  editing: { enabled: boolean; overrides: NoteOverride[]; canUndo: boolean; canRedo: boolean };
  settings: VocalSettings;
  tuningEnabled: boolean;
  render: RenderView;
  exportState: ExportView;
  transport: TransportView;
}

const INVALID_INPUT_TITLES: Readonly<Record<string, string>> = {
  export_audio: 'Choose a new WAV filename',
  tune_audio: 'Check correction settings',
};

const CODE_TITLES: Readonly<Record<string, string>> = {
  desktop_required: 'Desktop app required',
  io: 'File operation failed',
  cancelled: 'Cancelled',
  busy: 'Operation still running',
  not_implemented: 'Not available yet',
};

export function presentError(error: AppError): PresentedError {
  const title =
    error.code === 'invalid_input'
      ? (INVALID_INPUT_TITLES[error.operation] ?? 'Unsupported or damaged recording')
      : (CODE_TITLES[error.code] ?? 'Service unavailable');
  return { title, detail: error.message };
}

export const STALE_REASON = 'Settings or note decisions changed since this render.';

export function renderIssueText(issue: RenderIssue): string {
  return issue.kind === 'failed'
    ? `Correction failed: ${issue.message} Playing the last successful correction.`
    : 'Correction cancelled. Playing the last successful correction.';
}

export function renderProblemText(view: RenderView): string | null {
  if (view.kind === 'error') return `${view.title}: ${view.detail}`;
  if (view.kind === 'stale' && view.issue?.kind === 'failed') return view.issue.message;
  return null;
}

export function recordingView(state: SessionState): RecordingView {
  const source = state.source;
  switch (source.kind) {
    case 'empty':
      return { kind: 'empty' };
    case 'importing':
      return { kind: 'importing', fileName: source.fileName, progress: null };
    case 'ready':
      return { kind: 'ready', audio: source.audio };
    case 'error':
      return { kind: 'error', ...presentError(source.error), retained: source.retained };
  }
}

export function analysisView(state: SessionState, audio: AudioMetadata | null): AnalysisView {
  if (!audio) return { kind: 'empty', reason: 'no-recording' };
  const analysis = state.analysis;
  switch (analysis.kind) {
    case 'none':
      return { kind: 'empty', reason: 'not-run' };
    case 'busy':
      return { kind: 'busy', progress: null };
    case 'ready':
      return {
        kind: 'ready',
        audio,
        analysis: effectiveAnalysis(analysis.folded ?? analysis.analysis, state.settings),
      };
    case 'error':
      return { kind: 'error', ...presentError(analysis.error) };
  }
}

export function renderView(state: SessionState): RenderView {
  const render = state.render;
  switch (render.kind) {
    case 'none':
      return { kind: 'none' };
    case 'busy':
      return { kind: 'rendering', progress: null };
    case 'cancelled':
      return { kind: 'cancelled' };
    case 'error':
      return { kind: 'error', ...presentError(render.error) };
    case 'done':
      if (!render.issue && !isRenderStale(state)) return { kind: 'current', render: render.render };
      return {
        kind: 'stale',
        render: render.render,
        reason: render.issue ? renderIssueText(render.issue) : STALE_REASON,
        issue: render.issue,
      };
  }
}

export function exportView(state: SessionState, render: RenderView): ExportView {
  const exportState = state.exportState;
  switch (exportState.kind) {
    case 'busy':
      return { kind: 'busy', phase: exportState.phase };
    case 'done':
      return { kind: 'done', outputPath: exportState.result.outputPath };
    case 'error':
      return { kind: 'error', ...presentError(exportState.error) };
    case 'idle':
      if (render.kind === 'stale') return { kind: 'unavailable', reason: 'Re-render before exporting.' };
      if (render.kind !== 'current') return { kind: 'unavailable', reason: 'No corrected recording to export yet.' };
      return state.capabilities.export
        ? { kind: 'ready' }
        : { kind: 'unavailable', reason: 'Export is not available in this build yet.' };
  }
}

export function stageView(state: SessionState, render: RenderView): Stage {
  const source = state.source.kind;
  if (source === 'importing') return 'importing';
  if (source === 'ready') {
    const analysis = state.analysis.kind;
    if (analysis === 'busy') return 'analysing';
    if (analysis === 'ready') {
      if (state.exportState.kind === 'busy') return 'exporting';
      if (state.exportState.kind === 'done') return 'exported';
      if (render.kind === 'rendering' || render.kind === 'stale') return 'tuning';
      if (render.kind === 'current') return 'review';
      return 'analysed';
    }
    return 'imported';
  }
  return source;
}

function isBusy(state: SessionState): boolean {
  return (
    state.source.kind === 'importing' ||
    state.analysis.kind === 'busy' ||
    state.render.kind === 'busy' ||
    state.exportState.kind === 'busy'
  );
}

export function sessionView(state: SessionState): SessionView {
  const audio = currentAudio(state);
  const busy = isBusy(state);
  const capabilities = state.capabilities;
  const analysis = analysisView(state, audio);
  const render = renderView(state);
  const ready = analysis.kind === 'ready';
  return {
    stage: stageView(state, render),
    recording: recordingView(state),
    importEnabled: capabilities.import && !busy,
    analysis,
    analyseEnabled:
      capabilities.analysis &&
      audio !== null &&
      !busy &&
      (state.analysis.kind === 'none' || state.analysis.kind === 'error'),
    editing: {
      enabled: ready && !busy,
      overrides: state.settings.noteOverrides,
      canUndo: !busy && canUndo(state),
      canRedo: !busy && canRedo(state),
    },
    settings: state.settings,
    tuningEnabled: capabilities.tuning && ready && !busy,
    render,
    exportState: exportView(state, render),
    transport: {
      enabled:
        capabilities.playback &&
        audio !== null &&
        state.source.kind !== 'importing' &&
        state.analysis.kind !== 'busy' &&
        state.exportState.kind !== 'busy',
      playing: state.review.playing,
      source: state.review.source,
      hasCorrected: currentRender(state) !== undefined,
      positionSeconds: state.review.positionSeconds,
      durationSeconds: audio ? audio.durationSeconds : null,
      loop: state.review.loop !== null,
    },
  };
}

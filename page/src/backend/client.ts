// The page's one road to the core. It keeps no state between calls: no queue, no retry,
// no cache, no time-out; ordering and busy handling belong to the callers.
import type {
  AnalyseRequest,
  AppError,
  AppStatus,
  AudioMetadata,
  ChainSpec,
  CorrectedAudio,
  ExportRequest,
  ExportResult,
  HarmonyStats,
  ImportRequest,
  NoteLevel,
  NoteTiming,
  PitchAnalysis,
  PluginInfo,
  PreparedSession,
  RenderRequest,
  RvcModel,
  RvcProgress,
  SaveRequest,
  StreamOpened,
  StreamReport,
  VstRequest,
} from '../domain/audio';
import { wireSettings, type VocalSettings } from '../domain/session';
import { base64Utf8, encodeFloatWav, frameBody } from './bodies';
import { shellBridge, shellMarkerSet, type InvokeOptions, type RawBody, type ShellEvent } from './shell';

const KNOWN_CODES: ReadonlySet<string> = new Set([
  'not_implemented',
  'desktop_required',
  'backend_unavailable',
  'invalid_input',
  'io',
  'busy',
  'cancelled',
  'internal',
]);

export const BROWSER_PREVIEW_MESSAGE =
  'This is a browser preview. Open the desktop app to connect to its local service.';
export const UNREACHABLE_MESSAGE = 'The desktop service could not be reached.';

export function hasDesktopShell(): boolean {
  return shellMarkerSet();
}

export function normalizeError(failure: unknown, operation: string): AppError {
  if (typeof failure === 'object' && failure !== null) {
    const record = failure as Record<string, unknown>;
    const { code, message, operation: failedOperation } = record;
    if (
      'code' in record &&
      'message' in record &&
      'operation' in record &&
      typeof code === 'string' &&
      KNOWN_CODES.has(code) &&
      typeof message === 'string' &&
      typeof failedOperation === 'string'
    ) {
      return { code: code as AppError['code'], message, operation: failedOperation };
    }
  }
  return { code: 'backend_unavailable', operation, message: UNREACHABLE_MESSAGE };
}

function refused(operation: string, message: string): Promise<never> {
  return Promise.reject<never>({ code: 'desktop_required', operation, message } satisfies AppError);
}

/** The shell's invocation as a promise that never throws synchronously. */
function callShell(command: string, args: Record<string, unknown> | RawBody, options?: InvokeOptions) {
  try {
    return shellBridge().invoke(command, args, options);
  } catch (failure) {
    return Promise.reject(failure);
  }
}

export function invokeCommand<T = unknown>(
  command: string,
  request?: unknown,
  extra?: Record<string, unknown>,
): Promise<T> {
  if (!hasDesktopShell()) return refused(command, BROWSER_PREVIEW_MESSAGE);
  const args = request !== undefined ? { request, ...extra } : (extra ?? {});
  return callShell(command, args).then(
    (reply) => reply as T,
    (failure) => {
      throw normalizeError(failure, command);
    },
  );
}

function invokeRaw<T>(command: string, body: RawBody, headers?: Record<string, string>): Promise<T> {
  return callShell(command, body, headers ? { headers } : undefined).then(
    (reply) => reply as T,
    (failure) => {
      throw normalizeError(failure, command);
    },
  );
}

function settingsToWire<R extends { settings: VocalSettings }>(req: R) {
  return { ...req, settings: wireSettings(req.settings) };
}

export interface TuneArgs {
  analysisId: string;
  settings: VocalSettings;
}

export interface NotePreviewArgs extends TuneArgs {
  noteIds: string[];
}

export interface HarmonyArgs {
  rvcInput: boolean;
  analysisId: string;
  settings: VocalSettings;
  key: unknown;
  steps: number;
  followChords: boolean;
  chords: unknown[];
  chordNotes: string[];
  holdNotes: string[];
}

export interface ImportedHarmonyArgs {
  analysisId: string;
  settings: VocalSettings;
  voiceKey: string;
  chords: unknown[];
  chordNotes: string[];
}

export interface RegionHints {
  layoutKey: string;
  markers: unknown;
  chords: unknown;
  guides: unknown;
  notes: unknown;
}

/** Failures of rvcHarmony: a plain failure carrying the sentence, never a record. */
function plainFailure(message: string): Error {
  return new Error(message);
}

async function rvcHarmony(
  wav: RawBody,
  modelKey: string,
  signal: AbortSignal,
  hints: RegionHints,
  onProgress: (progress: RvcProgress) => void,
): Promise<ArrayBuffer> {
  const jobId = crypto.randomUUID();
  if (signal.aborted) throw plainFailure('Cancelled');
  const onAbort = () => {
    invokeCommand('cancel_rvc', { jobId }).catch(() => undefined);
  };
  signal.addEventListener('abort', onAbort, { once: true });
  let stop: (() => void) | undefined;
  try {
    stop = await shellBridge().listen<{ jobId: string; progress: RvcProgress }>(
      'rvc-progress',
      (event: ShellEvent<{ jobId: string; progress: RvcProgress }>) => {
        if (event.payload?.jobId === jobId && !signal.aborted) onProgress(event.payload.progress);
      },
    );
    if (signal.aborted) throw plainFailure('Cancelled');
    return (await shellBridge().invoke('rvc_harmony', frameBody(hints, wav), {
      headers: { 'x-rvc-job': jobId, 'x-rvc-model': modelKey },
    })) as ArrayBuffer;
  } catch (failure) {
    throw plainFailure(normalizeError(failure, 'rvc_harmony').message);
  } finally {
    stop?.();
    signal.removeEventListener('abort', onAbort);
  }
}

export const desktopApi = {
  status: () => invokeCommand<AppStatus>('app_status'),
  importAudio: (req: ImportRequest) => invokeCommand<AudioMetadata>('import_audio', req),
  previewAudio: (req: ImportRequest) => invokeCommand<ArrayBuffer>('preview_audio', req),
  analyse: (req: AnalyseRequest) => invokeCommand<PitchAnalysis>('analyse_audio', req),
  foldedPitch: (analysisId: string) => invokeCommand<PitchAnalysis | null>('folded_pitch', { analysisId }),
  tune: (req: TuneArgs) => invokeCommand<CorrectedAudio>('tune_audio', settingsToWire(req)),
  resolveNoteTiming: (req: TuneArgs) => invokeCommand<NoteTiming[]>('resolve_note_timing', settingsToWire(req)),
  noteLevels: (req: TuneArgs) => invokeCommand<NoteLevel[]>('note_levels', settingsToWire(req)),
  previewNote: (req: NotePreviewArgs) => invokeCommand<ArrayBuffer>('preview_note', settingsToWire(req)),
  originalAudio: (req: AnalyseRequest) => invokeCommand<ArrayBuffer>('original_audio', req),
  correctedAudio: (req: RenderRequest) => invokeCommand<ArrayBuffer>('corrected_audio', req),
  exportAudio: (req: ExportRequest) => invokeCommand<ExportResult>('export_audio', req),
  writeExport(bytes: RawBody, destinationPath: string, renderId: string): Promise<ExportResult> {
    if (!hasDesktopShell()) return refused('write_export', 'Open the desktop app to save exports.');
    return invokeRaw('write_export', bytes, {
      'x-destination': base64Utf8(destinationPath),
      'x-render-id': base64Utf8(renderId),
    });
  },
  cancel: () => invokeCommand<null>('cancel_job'),
  importVocalTrack: (req: { id: string; sourcePath: string }) =>
    invokeCommand<AudioMetadata>('import_vocal_track', req),
  removeVocalTrack: (id: string) => invokeCommand<null>('remove_vocal_track', { id }),
  saveSession: (req: SaveRequest) => invokeCommand<null>('save_session', req),
  async prepareSession(path: string): Promise<PreparedSession> {
    const bytes = await invokeCommand<ArrayBuffer>('prepare_session', { path });
    return JSON.parse(new TextDecoder().decode(bytes)) as PreparedSession;
  },
  preparedBacking: (ticket: string) => invokeCommand<ArrayBuffer>('prepared_backing', { ticket }),
  stageBacking(bytes: RawBody): Promise<{ backingId: string }> {
    if (!hasDesktopShell()) return refused('stage_backing', 'Open the desktop app to save sessions.');
    return invokeRaw('stage_backing', bytes);
  },
  activateSession: (ticket: string) => invokeCommand<null>('activate_session', { ticket }),
  closeApp: () => invokeCommand<null>('close_app'),
  renderHarmony(req: HarmonyArgs, onStats?: (stats: HarmonyStats) => void): Promise<ArrayBuffer> {
    if (!hasDesktopShell()) return invokeCommand('render_harmony', settingsToWire(req));
    let stats: unknown;
    try {
      const channel = new (shellBridge().Channel)<HarmonyStats>();
      if (onStats) channel.onmessage = onStats;
      stats = channel;
    } catch (failure) {
      return Promise.reject(normalizeError(failure, 'render_harmony'));
    }
    return invokeCommand('render_harmony', settingsToWire(req), { stats });
  },
  alignImportedHarmony(req: ImportedHarmonyArgs, samples: Float32Array, sampleRate: number): Promise<ArrayBuffer> {
    return invokeRaw('render_imported_harmony', frameBody(settingsToWire(req), encodeFloatWav([samples], sampleRate)));
  },
  importHarmonyFile: (req: { sourcePath: string; fileId: string }) => invokeCommand<null>('import_harmony_file', req),
  harmonyFileAudio: (fileId: string) => invokeCommand<ArrayBuffer>('harmony_file_audio', { fileId }),
  rvcStatus: () => invokeCommand<RvcModel | null>('rvc_status'),
  configureRvc: (path: string) => invokeCommand<RvcModel>('configure_rvc', { path }),
  rvcHarmony,
  vst3Plugins: (refresh = false) => invokeCommand<PluginInfo[]>('vst3_plugins', { refresh }),
  openVst3Stream: (sampleRate: number, chain: ChainSpec) =>
    invokeCommand<StreamOpened>('vst3_stream_open', { sampleRate, chain }),
  updateVst3Graph: (id: number, chain: ChainSpec) => invokeCommand<StreamReport>('vst3_stream_graph', { id, chain }),
  closeVst3Stream: (id: number) => invokeCommand<null>('vst3_stream_close', { id }),
  editVst3Stream: (id: number, slot: string) => invokeCommand<string>('vst3_stream_editor', { id, slot }),
  snapshotVst3Stream: (id: number) => invokeCommand<Record<string, string>>('vst3_stream_snapshot', { id }),
  vst3ChainAudio: (req: { renderId: string; chain: ChainSpec }) => invokeCommand<ArrayBuffer>('vst3_chain_audio', req),
  vst3ChainRender(chain: ChainSpec, audio: RawBody, key?: RawBody): Promise<ArrayBuffer> {
    if (!hasDesktopShell()) return refused('vst3_chain_render', 'Plugin chains run in the desktop app.');
    return invokeRaw('vst3_chain_render', frameBody(chain, audio, key));
  },
  editVst3: (req: VstRequest) => invokeCommand<string | null>('vst3_edit', req),
  vst3Audio: (req: VstRequest) => invokeCommand<ArrayBuffer>('vst3_audio', req),
};

/**
 * The update flow's service. It runs only inside the shell and its own handler words any
 * failure, so these calls neither refuse in a browser nor normalise.
 */
export const updateService = {
  approveExit: () => shellBridge().invoke('approve_update_exit', {}),
  cancelExit: () => shellBridge().invoke('cancel_update_exit', {}),
  restart: () => shellBridge().invoke('restart_after_update', {}),
  check: () => shellBridge().updater.check({ timeout: 15_000 }),
};

/** Application events from the core; the returned stop function ends the listening. */
export function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  try {
    return shellBridge().listen<T>(event, (delivered) => handler(delivered.payload));
  } catch (failure) {
    return Promise.reject(failure);
  }
}

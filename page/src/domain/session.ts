// One vocal's editing state: recording, analysis, settings with undo history, kept render,
// export and review. States are values: every action returns a new state that shares each
// member it did not change, and the views, memos and fingerprints downstream rely on it.
import type {
  AppError,
  AudioMetadata,
  CorrectedAudio,
  ExportResult,
  ImplementedFeatures,
  NoteOverride,
  PitchAnalysis,
  TuningSettings,
} from './audio';
import { effectiveNotes } from './noteEdits';
import { NOTHING, PAGE_ONLY_SETTINGS, settingsAfter } from './settingFacts';

export interface SongMarker {
  id: string;
  label: string;
  seconds: number;
}

export type ChordQuality = 'maj' | 'min' | '7' | 'maj7' | 'm7' | 'sus2' | 'sus4' | 'add9' | 'dim';

/** One chord of the song in the instrumental's own time; a confidence marks a detected chord. */
export interface SongChord {
  start: number;
  end: number;
  /** Pitch class, 0 = C. */
  root: number;
  quality: ChordQuality;
  confidence?: number;
}

/** The settings as the page holds them: the core's record plus four page-only members. */
export interface VocalSettings extends TuningSettings {
  markers?: SongMarker[];
  chords?: SongChord[];
  harmonyChordNotes?: string[];
  harmonyHoldNotes?: string[];
}

export type SourceState =
  | { kind: 'empty' }
  | { kind: 'importing'; fileName: string | null; retained: AudioMetadata | null }
  | { kind: 'ready'; audio: AudioMetadata }
  | { kind: 'error'; error: AppError; retained: AudioMetadata | null };

export type AnalysisState =
  | { kind: 'none' }
  | { kind: 'busy' }
  | { kind: 'ready'; analysis: PitchAnalysis; folded?: PitchAnalysis }
  | { kind: 'error'; error: AppError };

export type RenderIssue = { kind: 'failed'; message: string } | { kind: 'cancelled' };

export interface KeptRender {
  kind: 'done';
  render: CorrectedAudio;
  settings: VocalSettings;
  issue?: RenderIssue;
}

export type RenderState =
  | { kind: 'none' }
  | { kind: 'busy'; retained?: KeptRender }
  | KeptRender
  | { kind: 'error'; error: AppError }
  | { kind: 'cancelled' };

export type ExportState =
  | { kind: 'idle' }
  | { kind: 'busy'; phase: string }
  | { kind: 'done'; result: ExportResult }
  | { kind: 'error'; error: AppError };

export interface ReviewLoop {
  startSeconds: number;
  endSeconds: number;
}

export interface SessionHistory {
  past: readonly VocalSettings[];
  future: readonly VocalSettings[];
  lastGroup: string | null;
}

export interface SessionState {
  capabilities: ImplementedFeatures;
  source: SourceState;
  analysis: AnalysisState;
  settings: VocalSettings;
  history: SessionHistory;
  render: RenderState;
  exportState: ExportState;
  review: {
    source: 'original' | 'corrected';
    playing: boolean;
    positionSeconds: number;
    loop: ReviewLoop | null;
  };
}

export type SessionAction =
  | { type: 'session/restored'; session: SessionState }
  | { type: 'capabilities'; implemented: ImplementedFeatures }
  | { type: 'import/started'; fileName: string | null }
  | { type: 'import/succeeded'; audio: AudioMetadata }
  | { type: 'import/failed'; error: AppError }
  | { type: 'import/cancelled' }
  | { type: 'analyse/started' }
  | { type: 'analyse/succeeded'; analysis: PitchAnalysis }
  | { type: 'analyse/failed'; error: AppError }
  | { type: 'analyse/cancelled' }
  | { type: 'analyse/folded'; analysisId: string; folded: PitchAnalysis }
  | { type: 'edit'; settings: VocalSettings; group?: string | null }
  | { type: 'edit/note'; override: NoteOverride }
  | { type: 'edit/note-clear'; noteId: string }
  | { type: 'undo' }
  | { type: 'redo' }
  | { type: 'render/started' }
  | { type: 'render/succeeded'; render: CorrectedAudio }
  | { type: 'render/failed'; error: AppError }
  | { type: 'render/cancelled' }
  | { type: 'export/started'; phase: string }
  | { type: 'export/succeeded'; result: ExportResult }
  | { type: 'export/failed'; error: AppError }
  | { type: 'review/source'; source: 'original' | 'corrected' }
  | { type: 'review/loop'; loop: ReviewLoop | null };

/**
 * Undo steps kept per vocal. A saved session whose history holds more than this is refused
 * when it is opened again, so the oldest steps are dropped rather than making a session
 * that cannot be reopened.
 */
export const HISTORY_LIMIT = 10_000;

const NO_SETTINGS: readonly VocalSettings[] = Object.freeze([]);
const EXPORT_IDLE: ExportState = Object.freeze({ kind: 'idle' });

export const initialSettings: VocalSettings = Object.freeze({
  profile: 'natural',
  preserveFormants: true,
  preserveVibrato: true,
  vibratoAmount: 1,
  vibrato: Object.freeze({ reduction: 0, limitCents: null }),
  keyOverride: null,
  correctionAmount: 0.5,
  correctionSpeedMs: 100,
  noteOverrides: NOTHING,
}) as VocalSettings;

export const initialSessionState: SessionState = Object.freeze({
  capabilities: Object.freeze({ import: false, analysis: false, tuning: false, playback: false, export: false }),
  source: Object.freeze({ kind: 'empty' }),
  analysis: Object.freeze({ kind: 'none' }),
  settings: initialSettings,
  history: Object.freeze({ past: NO_SETTINGS, future: NO_SETTINGS, lastGroup: null }),
  render: Object.freeze({ kind: 'none' }),
  exportState: EXPORT_IDLE,
  review: Object.freeze({ source: 'original', playing: false, positionSeconds: 0, loop: null }),
}) as SessionState;

// Selectors.

export function currentAudio(state: SessionState): AudioMetadata | null {
  const source = state.source;
  switch (source.kind) {
    case 'ready':
      return source.audio;
    case 'importing':
    case 'error':
      return source.retained;
    default:
      return null;
  }
}

export function currentRender(state: SessionState): KeptRender | undefined {
  const render = state.render;
  if (render.kind === 'done') return render;
  if (render.kind === 'busy') return render.retained;
  return undefined;
}

export function canUndo(state: SessionState): boolean {
  return state.history.past.length > 0;
}

export function canRedo(state: SessionState): boolean {
  return state.history.future.length > 0;
}

// Settings as the core sees them, and the identity of a render.

// One comparison for every note-id ordering: the core's keys and the page's render keys
// must sort alike.
const noteIdOrder = new Intl.Collator('en');
const byNoteId = (a: { noteId: string }, b: { noteId: string }) => noteIdOrder.compare(a.noteId, b.noteId);

export function wireSettings(settings: VocalSettings): TuningSettings {
  const wire: Partial<VocalSettings> = { ...settings };
  for (const member of PAGE_ONLY_SETTINGS) delete wire[member];
  wire.noteGain = (settings.noteGain ?? []).filter((entry) => entry.gainDb !== 0).sort(byNoteId);
  return wire as TuningSettings;
}

const renderKeys = new WeakMap<VocalSettings, string>();

export function renderKey(settings: VocalSettings): string {
  const remembered = renderKeys.get(settings);
  if (remembered !== undefined) return remembered;
  const wire = wireSettings(settings);
  wire.noteAttacks = (settings.noteAttacks ?? [])
    .filter((entry) => entry.amount !== 0 || entry.shiftCents !== 0)
    .sort(byNoteId);
  wire.noteOverrides = settings.noteOverrides.slice().sort(byNoteId);
  const key = JSON.stringify(wire);
  renderKeys.set(settings, key);
  return key;
}

export function isRenderStale(state: SessionState): boolean {
  const render = state.render;
  if (render.kind !== 'done') return false;
  if (renderKey(render.settings) !== renderKey(state.settings)) return true;
  const envelopeVersion = render.render.noteGainEnvelopeVersion ?? 1;
  return envelopeVersion < 2 && (render.settings.noteGain ?? []).some((entry) => entry.gainDb !== 0);
}

// The analysis seen through the note splits and merges.

interface EffectiveMemo {
  splits: VocalSettings['noteSplits'];
  merges: VocalSettings['noteMerges'];
  result: PitchAnalysis;
}
const effectiveMemo = new WeakMap<PitchAnalysis, EffectiveMemo>();

export function effectiveAnalysis(analysis: PitchAnalysis, settings: VocalSettings): PitchAnalysis {
  const splits = settings.noteSplits;
  const merges = settings.noteMerges;
  if (!splits?.length && !merges?.length) return analysis;
  const memo = effectiveMemo.get(analysis);
  if (memo && memo.splits === splits && memo.merges === merges) return memo.result;
  const derived = effectiveNotes(analysis.notes, analysis.frames, splits, merges);
  const result = derived.ok ? { ...analysis, notes: derived.notes } : analysis;
  effectiveMemo.set(analysis, { splits, merges, result });
  return result;
}

// Settings changes.

export function applySettingsEdit(
  state: SessionState,
  settings: VocalSettings,
  group?: string | null,
): SessionState {
  const history = state.history;
  const merging = group != null && group === history.lastGroup;
  let past = history.past;
  if (!merging) {
    past = [...past, state.settings];
    if (past.length > HISTORY_LIMIT) past = past.slice(past.length - HISTORY_LIMIT);
  }
  return {
    ...state,
    settings,
    history: { past, future: NO_SETTINGS, lastGroup: group ?? null },
    exportState: renderKey(settings) === renderKey(state.settings) ? state.exportState : EXPORT_IDLE,
  };
}

export function refoldOverrides(settings: VocalSettings, folded: PitchAnalysis): VocalSettings {
  const derived = effectiveNotes(folded.notes, folded.frames, settings.noteSplits, settings.noteMerges);
  if (!derived.ok) return settings;
  const measuredById = new Map(derived.notes.map((note) => [note.id, note.measuredMidi]));
  let moved = false;
  const overrides = settings.noteOverrides.map((entry) => {
    if (entry.mode !== 'target') return entry;
    const measured = measuredById.get(entry.noteId);
    if (measured === undefined || Math.abs(entry.midi - measured) <= 2) return entry;
    for (const midi of [entry.midi - 12, entry.midi + 12]) {
      if (midi >= 0 && midi <= 127 && Math.abs(midi - measured) <= 2) {
        moved = true;
        return { ...entry, midi };
      }
    }
    return entry;
  });
  return moved ? { ...settings, noteOverrides: overrides } : settings;
}

function refoldAll(list: readonly VocalSettings[], folded: PitchAnalysis): readonly VocalSettings[] {
  let changed = false;
  const next = list.map((settings) => {
    const refolded = refoldOverrides(settings, folded);
    if (refolded !== settings) changed = true;
    return refolded;
  });
  return changed ? next : list;
}

function withNoteOverrides(settings: VocalSettings, overrides: NoteOverride[]): VocalSettings {
  return { ...settings, noteOverrides: overrides };
}

export function sessionReducer(state: SessionState, action: SessionAction): SessionState {
  switch (action.type) {
    case 'session/restored':
      return action.session;
    case 'capabilities':
      return { ...state, capabilities: action.implemented };
    case 'import/started':
      return { ...state, source: { kind: 'importing', fileName: action.fileName, retained: currentAudio(state) } };
    case 'import/succeeded':
      return {
        ...initialSessionState,
        capabilities: state.capabilities,
        source: { kind: 'ready', audio: action.audio },
        settings: settingsAfter('newRecording', state.settings),
      };
    case 'import/failed':
      return { ...state, source: { kind: 'error', error: action.error, retained: currentAudio(state) } };
    case 'import/cancelled': {
      const audio = currentAudio(state);
      return { ...state, source: audio ? { kind: 'ready', audio } : { kind: 'empty' } };
    }
    case 'analyse/started':
      return { ...state, analysis: { kind: 'busy' } };
    case 'analyse/succeeded':
      return {
        ...state,
        analysis: { kind: 'ready', analysis: action.analysis },
        settings: settingsAfter('newAnalysis', state.settings),
        history: initialSessionState.history,
        render: initialSessionState.render,
        exportState: EXPORT_IDLE,
      };
    case 'analyse/failed':
      return { ...state, analysis: { kind: 'error', error: action.error } };
    case 'analyse/cancelled':
      return { ...state, analysis: { kind: 'none' } };
    case 'analyse/folded': {
      const analysis = state.analysis;
      if (analysis.kind !== 'ready' || analysis.analysis.analysisId !== action.analysisId) return state;
      const past = refoldAll(state.history.past, action.folded);
      const future = refoldAll(state.history.future, action.folded);
      const history = past === state.history.past && future === state.history.future
        ? state.history
        : { ...state.history, past, future };
      return {
        ...state,
        analysis: { ...analysis, folded: action.folded },
        settings: refoldOverrides(state.settings, action.folded),
        history,
      };
    }
    case 'edit':
      return applySettingsEdit(state, action.settings, action.group);
    case 'edit/note': {
      const noteId = action.override.noteId;
      const kept = state.settings.noteOverrides.filter((entry) => entry.noteId !== noteId);
      return applySettingsEdit(state, withNoteOverrides(state.settings, [...kept, action.override]));
    }
    case 'edit/note-clear': {
      const kept = state.settings.noteOverrides.filter((entry) => entry.noteId !== action.noteId);
      return applySettingsEdit(state, withNoteOverrides(state.settings, kept));
    }
    case 'undo': {
      const { past, future } = state.history;
      if (past.length === 0) return state;
      return {
        ...state,
        settings: past[past.length - 1],
        history: { past: past.slice(0, -1), future: [state.settings, ...future], lastGroup: null },
        exportState: EXPORT_IDLE,
      };
    }
    case 'redo': {
      const { past, future } = state.history;
      if (future.length === 0) return state;
      return {
        ...state,
        settings: future[0],
        history: { past: [...past, state.settings], future: future.slice(1), lastGroup: null },
        exportState: EXPORT_IDLE,
      };
    }
    case 'render/started':
      return {
        ...state,
        render: { kind: 'busy', retained: currentRender(state) },
        exportState: EXPORT_IDLE,
        history: state.history.lastGroup === null ? state.history : { ...state.history, lastGroup: null },
      };
    case 'render/succeeded':
      return {
        ...state,
        render: { kind: 'done', render: action.render, settings: state.settings },
        exportState: EXPORT_IDLE,
        review: { ...state.review, source: 'corrected' },
      };
    case 'render/failed': {
      const kept = currentRender(state);
      return {
        ...state,
        render: kept
          ? { ...kept, issue: { kind: 'failed', message: action.error.message } }
          : { kind: 'error', error: action.error },
      };
    }
    case 'render/cancelled': {
      const kept = currentRender(state);
      return { ...state, render: kept ? { ...kept, issue: { kind: 'cancelled' } } : { kind: 'cancelled' } };
    }
    case 'export/started':
      return { ...state, exportState: { kind: 'busy', phase: action.phase } };
    case 'export/succeeded':
      return { ...state, exportState: { kind: 'done', result: action.result } };
    case 'export/failed':
      return { ...state, exportState: { kind: 'error', error: action.error } };
    case 'review/source':
      return { ...state, review: { ...state.review, source: action.source } };
    case 'review/loop':
      return { ...state, review: { ...state.review, loop: action.loop } };
  }
}

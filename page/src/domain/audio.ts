// The page's twin of the core's records, as they travel as JSON between page and core.
// Members marked optional may be absent on the wire; "| null" members may also be null.

export type ErrorCode =
  | 'not_implemented'
  | 'invalid_input'
  | 'io'
  | 'busy'
  | 'cancelled'
  | 'internal';

/** The codes the page itself adds to the core's. */
export type PageErrorCode = 'desktop_required' | 'backend_unavailable';

export interface AppError {
  code: ErrorCode | PageErrorCode;
  message: string;
  operation: string;
}

export interface ImplementedFeatures {
  import: boolean;
  analysis: boolean;
  tuning: boolean;
  playback: boolean;
  export: boolean;
}

export interface AppStatus {
  version: string;
  implemented: ImplementedFeatures;
}

export type AudioFormat = 'wav';

export interface AudioMetadata {
  assetId: string;
  fileName: string;
  format: AudioFormat;
  durationSeconds: number;
  sampleRateHz: number;
  channels: number;
  bitDepth: number;
}

export interface PitchFrame {
  timeSeconds: number;
  /** Null (or absent) when the frame is unvoiced. */
  frequencyHz?: number | null;
  confidence: number;
}

export interface SungNote {
  id: string;
  startSeconds: number;
  endSeconds: number;
  measuredMidi: number;
  suggestedMidi?: number | null;
  confidence: number;
}

export const PITCH_CLASSES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;
export type PitchClass = (typeof PITCH_CLASSES)[number];
export type Scale = 'major' | 'minor' | 'chromatic';

export interface MusicalKey {
  tonic: PitchClass;
  scale: Scale;
}

export interface KeyCandidate {
  key: MusicalKey;
  confidence: number;
}

export interface PitchAnalysis {
  analysisId: string;
  assetId: string;
  frames: PitchFrame[];
  notes: SungNote[];
  keyCandidates: KeyCandidate[];
  warnings: string[];
}

export type CorrectionProfile = 'natural';

export interface VibratoControl {
  reduction: number;
  limitCents?: number | null;
}

export interface QuantizationSettings {
  enabled: boolean;
  bpm: number;
  phaseSeconds: number;
  subdivision: number;
  strength: number;
}

export type NoteOverride =
  | { mode: 'target'; noteId: string; midi: number }
  | { mode: 'unchanged'; noteId: string };

export interface NoteGain {
  noteId: string;
  gainDb: number;
}
export interface NoteCorrection {
  noteId: string;
  amount: number;
}
export interface NoteLength {
  noteId: string;
  durationSeconds: number;
}
export interface NoteTiming {
  noteId: string;
  offsetSeconds: number;
}
export interface NoteAttack {
  noteId: string;
  amount: number;
  shiftCents: number;
  durationMs: number;
}
export interface NoteVibrato {
  noteId: string;
  reduction: number;
  limitCents?: number | null;
}
export interface NoteSplit {
  noteId: string;
  atSeconds: number;
}
export interface NoteMerge {
  noteIds: [string, string];
}

export interface TuningSettings {
  profile: CorrectionProfile;
  correctionAmount: number;
  correctionSpeedMs: number;
  preserveFormants: boolean;
  preserveVibrato: boolean;
  vibratoAmount?: number | null;
  keyOverride?: MusicalKey | null;
  vibrato?: VibratoControl;
  quantization?: QuantizationSettings | null;
  noteOverrides: NoteOverride[];
  noteCorrection?: NoteCorrection[];
  noteLengths?: NoteLength[];
  noteTiming?: NoteTiming[];
  noteAttacks?: NoteAttack[];
  noteGain?: NoteGain[];
  noteVibrato?: NoteVibrato[];
  noteSplits?: NoteSplit[];
  noteMerges?: NoteMerge[];
}

export interface TimingMove {
  sourceStartSeconds: number;
  sourceEndSeconds: number;
  sourceSeconds: number;
  targetSeconds: number;
}

export interface ProcessingStats {
  sections: number;
  reusedSections: number;
  processedSeconds: number;
}

export interface CorrectedAudio {
  renderId: string;
  assetId: string;
  durationSeconds: number;
  pitchFrames: PitchFrame[];
  timingMoves: TimingMove[];
  correctedNotes: number;
  peakGainDb: number;
  warnings: string[];
  processing?: ProcessingStats;
  /** Absent means an envelope of version 1. */
  noteGainEnvelopeVersion?: number;
}

export interface NoteLevel {
  noteId: string;
  rmsDbfs: number | null;
  peakDbfs: number | null;
}

export interface ExportResult {
  outputPath: string;
  renderId: string;
}

export interface ChordSpan {
  start: number;
  end: number;
  root: number;
  tones: number[];
}

export interface NoteSemitones {
  noteId: string;
  semitones: number;
}

export interface HarmonyRequest {
  analysisId: string;
  settings: TuningSettings;
  key: MusicalKey | null;
  steps: number;
  noteSemitones?: NoteSemitones[];
  chords?: ChordSpan[];
  followChords?: boolean;
  chordNotes?: string[];
  holdNotes?: string[];
}

export interface ImportedHarmonyRequest {
  analysisId: string;
  settings: TuningSettings;
  voiceKey: string;
  chords: ChordSpan[];
  chordNotes: string[];
}

export interface ImportRequest {
  sourcePath: string;
}
export interface AnalyseRequest {
  assetId: string;
}
export interface PitchRequest {
  analysisId: string;
}
export interface TuneRequest {
  analysisId: string;
  settings: TuningSettings;
}
export interface NotePreviewRequest extends TuneRequest {
  noteIds: string[];
}
export interface ExportRequest {
  renderId: string;
  destinationPath: string;
  format: AudioFormat;
}
export interface RenderRequest {
  renderId: string;
}

export interface PluginInfo {
  classId: string;
  name: string;
  vendor: string;
  subCategories: string;
  version: string;
  bundle: string;
}

export interface SlotSpec {
  id: string;
  classId: string;
  bypass: boolean;
  mix: number;
  gain: number;
  state: string | null;
  sidechain: boolean;
}

export interface SectionSpec {
  target: 'send' | 'return';
  points: [number, number][];
}

export interface ChainSpec {
  pre: SlotSpec[];
  dry: { gain: number; slots: SlotSpec[] };
  lanes: { id: string; send: number; gain: number; slots: SlotSpec[]; sections?: SectionSpec }[];
  post: SlotSpec[];
}

export interface StreamReport {
  latency: number;
  slots: Record<string, number>;
  sidechain: Record<string, boolean>;
}

export interface StreamOpened extends StreamReport {
  id: number;
  endpoint: string;
}

export interface RvcModel {
  modelKey: string;
  modelName: string;
}

export interface RvcProgress {
  total: number;
  reused: number;
  rendered: number;
  silent: number;
  done: number;
  cacheHit?: boolean;
}

export interface HarmonyStats {
  sections: number;
  reusedSections: number;
  processedSeconds: number;
  sourceKey: string;
  cacheHit: boolean;
}

export interface VocalEntry {
  id: string;
  assetId: string;
  analysisId: string | null;
  renderId: string | null;
}

export interface SaveRequest {
  path: string;
  assetId: string;
  analysisId: string | null;
  renderId: string | null;
  ui: unknown;
  backingId: string | null;
  harmonyFiles: string[];
  vocals: VocalEntry[];
}

export interface PreparedSession {
  ticket: string;
  manifest: unknown;
}

export interface VstRequest {
  renderId: string;
  pluginState: string;
  position: number;
  autoplay: boolean;
}

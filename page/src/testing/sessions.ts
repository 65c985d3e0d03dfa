// A lead and its session file for the session tests and benchmarks: a recording with sung
// notes, its analysis, a render and the manifest a save would write.
import type { AudioMetadata, CorrectedAudio, ImplementedFeatures, PitchAnalysis, PitchFrame } from '../domain/audio';
import type { MixState } from '../domain/mixState';
import { initialSessionState, sessionReducer, type SessionState, type VocalSettings } from '../domain/session';
import { sessionUiWriter, type SessionUi } from '../domain/sessionUi';
import { sungNote } from './notes';

export const ALL_FEATURES: ImplementedFeatures = { import: true, analysis: true, tuning: true, playback: true, export: true };

export const recording = (durationSeconds = 60, assetId = 'asset-1', fileName = 'Take 3.WAV'): AudioMetadata => ({
  assetId,
  fileName,
  format: 'wav',
  durationSeconds,
  sampleRateHz: 48_000,
  channels: 1,
  bitDepth: 24,
});

/** Notes of 0.4 s with 0.1 s between them, from 0.5 s on, with a frame every 50 ms. */
export function analysisOf(audio: AudioMetadata, noteCount: number, analysisId = 'analysis-1'): PitchAnalysis {
  const notes = Array.from({ length: noteCount }, (_, i) => sungNote(`n${i + 1}`, 0.5 + i * 0.5, 0.9 + i * 0.5, 60 + (i % 12)));
  const frames: PitchFrame[] = [];
  for (let t = 0; t < Math.min(audio.durationSeconds, 1 + noteCount * 0.5); t += 0.05) {
    frames.push({ timeSeconds: t, frequencyHz: 261.6, confidence: 0.9 });
  }
  return { analysisId, assetId: audio.assetId, frames, notes, keyCandidates: [], warnings: [] };
}

export const renderOf = (audio: AudioMetadata, renderId = 'render-1'): CorrectedAudio => ({
  renderId,
  assetId: audio.assetId,
  durationSeconds: audio.durationSeconds,
  pitchFrames: [],
  timingMoves: [],
  correctedNotes: 0,
  peakGainDb: 0,
  warnings: [],
  noteGainEnvelopeVersion: 2,
});

/** A lead with a recording, an analysis and, optionally, a render of its current settings. */
export function leadState(audio = recording(), noteCount = 4, rendered = true): SessionState {
  let state = sessionReducer(initialSessionState, { type: 'capabilities', implemented: ALL_FEATURES });
  state = sessionReducer(state, { type: 'import/succeeded', audio });
  state = sessionReducer(state, { type: 'analyse/succeeded', analysis: analysisOf(audio, noteCount) });
  if (rendered) {
    state = sessionReducer(state, { type: 'render/started' });
    state = sessionReducer(state, { type: 'render/succeeded', render: renderOf(audio) });
  }
  return state;
}

/** The lead after one edit per given settings record. */
export const edited = (state: SessionState, ...steps: VocalSettings[]): SessionState =>
  steps.reduce((was, settings) => sessionReducer(was, { type: 'edit', settings }), state);

export const NEW_MIX: MixState = { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null };

export const uiOf = (lead: SessionState, mix: MixState = NEW_MIX, positionSeconds = 0): SessionUi =>
  sessionUiWriter()({ lead, piano: null, mix, singers: [], positionSeconds });

/** The manifest `prepare_session` answers for a file of this lead, as plain JSON. */
export function manifestOf(lead: SessionState, ui: unknown = uiOf(lead)): Record<string, unknown> {
  const analysis = lead.analysis.kind === 'ready' ? lead.analysis.analysis : undefined;
  const render = lead.render.kind === 'done' ? lead.render.render : undefined;
  const audio = lead.source.kind === 'ready' ? lead.source.audio : undefined;
  return JSON.parse(JSON.stringify({ version: 1, audio, analysis, render, ui, harmonyFiles: [], vocals: [] }));
}

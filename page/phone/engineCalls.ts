// The three engine requests the phone page makes, with the replies it reads from them.
import type { AudioMetadata, CorrectedAudio, PitchAnalysis, TuningSettings } from '../src/domain/audio';
import type { VocalSettings } from '../src/domain/session';
import type { EngineRequest } from './engineClient';

export interface LoadReply {
  analysis: PitchAnalysis;
  audio: AudioMetadata;
}
export interface RenderReply {
  render: CorrectedAudio;
  settings: Partial<TuningSettings>;
  audio: ArrayBuffer;
}
export interface PreviewReply {
  start: number;
  settings: Partial<TuningSettings>;
  audio: ArrayBuffer;
}

/** The worker copies what it is sent; the bytes stay the page's. */
export const loadVocal = (request: EngineRequest, wav: Uint8Array) =>
  request('load', { wav: wav.slice().buffer }) as Promise<LoadReply>;

export const renderVocal = (request: EngineRequest, settings: VocalSettings) =>
  request('render', { settings }) as Promise<RenderReply>;

export const previewNote = (request: EngineRequest, noteId: string, settings: VocalSettings) =>
  request('preview', { noteId, settings }) as Promise<PreviewReply>;

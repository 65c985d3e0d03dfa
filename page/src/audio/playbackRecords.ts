// The player's records: what the frame feeds it, what it publishes, what it asks of the mix
// engine and of the backend, and the texts it reports.
import type { WaveformPeak } from '../roll/audioBuffers';
import type { NoteGain } from '../domain/audio';
import type { SongMarker } from '../domain/session';
import type { ChainHost } from './chainSync';
import type { ChainReport, MixMeters } from './mixEngine';
import type { MixWithSingers, MonitoredVoice } from '../mix/audibility';
import type { ClickGrid } from './clickPlayer';
import type { MixEffectSettings } from './mixEffectSettings';
import type { NoteGainRegion } from './noteGainEnvelope';
import type { PlaybackClock } from './playbackClock';
import type { Loop } from './playbackTimeline';
import { NO_INSTRUMENTAL_ANALYSES, type InstrumentalAnalysisState } from './instrumentalAnalyses';

export type PlaySide = 'original' | 'corrected';

export const MIX_LOADING = 'The mix is still loading.';

export const SPEEDS: readonly number[] = [0.25, 0.5, 0.75, 1];

export const PLAYBACK_MESSAGES = {
  engine: 'The live mix engine could not start. Reopen this session to retry.',
  processor: 'The live mix processor stopped. Reopen this session to retry.',
  original: 'The original WAV could not be prepared for playback.',
  corrected: 'The corrected WAV could not be prepared for playback. Try rendering again.',
  backing: 'The backing track could not be prepared. Choose another audio file.',
  resume: 'Playback could not start. Check the audio output and try again.',
} as const;

/** The song's mix with the singers' tracks and the song length. */
export type PlaybackMix = MixWithSingers & { durationSeconds: number };

export interface PlaybackVoice {
  id: string;
  buffer: AudioBuffer | null;
  gain: number;
  pan: number;
  peak: number;
  vocal?: boolean;
}

export interface NoteGainInput {
  renderId: string | null;
  base: readonly NoteGainRegion[];
  desired: readonly NoteGain[];
  ids: readonly string[];
}

export interface PlaybackInputs {
  renderId: string | null;
  source: PlaySide;
  enabled: boolean;
  loop: Loop | null;
  mix: PlaybackMix;
  grid: ClickGrid;
  noteGain: NoteGainInput;
  voices: readonly PlaybackVoice[];
  leadMuteSpans: readonly { start: number; end: number }[];
  markers: readonly SongMarker[];
}

/** The voice entries the mix node takes, in input order. */
export interface VoiceEntry {
  id: string;
  pan: number;
  gain: number;
  vocal: boolean;
  stereo: boolean;
}

/** What the player asks of the mix engine around the worklet node. */
export interface MixHandle extends ChainHost {
  readonly node: AudioNode;
  readonly latency: number;
  noteGains(regions: readonly NoteGainRegion[], lane?: number): void;
  noteClock(clock: PlaybackClock, lane?: number): void;
  transport(clock: PlaybackClock, sections?: boolean): void;
  source(correctedSelected: boolean): void;
  flush(): void;
  voices(list: readonly VoiceEntry[]): void;
  leadMute(spans: readonly { start: number; end: number }[]): void;
  update(settings: MixEffectSettings, ceiling: number): void;
  monitor(mix: MixWithSingers, hasInstrumental: boolean, voices: readonly MonitoredVoice[]): void;
  editSlot(target: string, slotId: string): Promise<string>;
  snapshotChain(target: string): Promise<Record<string, string> | null>;
  reloadChain(target: string): Promise<void>;
  close(): void;
}

export interface MixCallbacks {
  onMeters: (meters: MixMeters) => void;
  onProcessorError: () => void;
  onStatus: (text: string | null) => void;
  onDelay: (seconds: number) => void;
  onReport: (target: string, report: ChainReport | null) => void;
}

/** The state screens see; every change is published as a patch. */
export interface PlaybackState extends InstrumentalAnalysisState {
  playing: boolean;
  position: number;
  speed: number;
  mixReady: boolean;
  loadedAssetId: string | null;
  originalReady: boolean;
  correctedReady: boolean;
  backingReady: boolean;
  backingError: string | null;
  engineError: string | null;
  playbackError: string | null;
  auditioningNote: boolean;
  vocalWaveform: WaveformPeak[] | null;
  mixMeters: MixMeters | null;
  pluginError: string | null;
  pluginReady: boolean;
  chainReports: Readonly<Record<string, ChainReport>>;
}

export const initialPlaybackState = (speed: number): PlaybackState => ({
  playing: false,
  position: 0,
  speed,
  mixReady: false,
  loadedAssetId: null,
  originalReady: false,
  correctedReady: false,
  backingReady: false,
  backingError: null,
  engineError: null,
  playbackError: null,
  auditioningNote: false,
  vocalWaveform: null,
  mixMeters: null,
  pluginError: null,
  pluginReady: false,
  chainReports: {},
  ...NO_INSTRUMENTAL_ANALYSES,
});

export interface PlaybackDeps {
  originalAudio: (assetId: string) => Promise<ArrayBuffer>;
  correctedAudio: (renderId: string) => Promise<ArrayBuffer>;
  startMix: (context: AudioContext, callbacks: MixCallbacks) => Promise<MixHandle>;
  createContext?: () => AudioContext;
}

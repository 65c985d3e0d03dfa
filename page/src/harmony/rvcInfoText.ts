// What the voice-conversion popovers say: the state of the connection and of one voice's
// conversion, and the lines that explain it.
import type { RvcModel } from '../domain/audio';
import type { HarmonyVoiceState } from './harmonyVoiceEngine';
import type { HarmonyVoice } from './harmonyVoice';

export type RvcInfoState = 'loading' | 'error' | 'ready' | 'off' | 'rendering' | 'waiting';

export interface RvcSetup {
  model: RvcModel | null;
  error: string | null;
  loading: boolean;
  connect: () => void;
}

export const MODEL_MISMATCH = 'The saved voice does not match the connected model. Connect its original folder, or choose the connected voice below.';
export const CACHED_NOTE =
  'Finished audio is cached on this computer. Reopening reads matching audio into memory; changes to the voice or audio may need processing.';
export const NATIVE_REMAINS = 'The native harmony remains available for listening. Export waits for the selected RVC voice.';

export function connectionState(setup: Pick<RvcSetup, 'model' | 'error' | 'loading'>): RvcInfoState {
  if (setup.loading) return 'loading';
  if (setup.error) return 'error';
  return setup.model ? 'ready' : 'off';
}

const matches = (track: HarmonyVoice, setup: Pick<RvcSetup, 'model'>) => track.rvc !== undefined && track.rvc.modelKey === setup.model?.modelKey;

export function voiceInfoState(track: HarmonyVoice, voice: HarmonyVoiceState | undefined, setup: Pick<RvcSetup, 'model' | 'error' | 'loading'>): RvcInfoState {
  if (setup.loading) return 'loading';
  if (!track.rvc) return 'off';
  if (!matches(track, setup) || voice?.rvcError || setup.error) return 'error';
  return voice?.rvcStatus ?? 'waiting';
}

const HEADLINES: Partial<Record<RvcInfoState, string>> = {
  loading: 'Checking saved connection',
  off: 'Native voice selected',
  error: 'RVC needs attention',
  ready: 'RVC audio ready',
};

export function voiceHeadline(state: RvcInfoState, voice: HarmonyVoiceState | undefined): string {
  const fixed = HEADLINES[state];
  if (fixed) return fixed;
  if (!voice || voice.status === 'waiting') return 'Waiting for the corrected lead';
  if (voice.rvcStatus === 'rendering') return voice.updating ? 'Updating changed audio' : 'Loading or preparing RVC audio';
  return 'Preparing harmony audio';
}

export interface VoiceInfoLines {
  state: RvcInfoState;
  headline: string;
  model: string;
  connectionError: string | null;
  voiceError: string | null;
  progress: string | null;
  preparation: string | null;
  nativeRemains: boolean;
  useConnected: boolean;
  useNative: boolean;
}

export function voiceInfoLines(track: HarmonyVoice, voice: HarmonyVoiceState | undefined, setup: Pick<RvcSetup, 'model' | 'error' | 'loading'>): VoiceInfoLines {
  const state = voiceInfoState(track, voice, setup);
  const progress = voice?.rvcProgress;
  const stats = voice?.nativeProcessing;
  const mismatch = track.rvc !== undefined && !matches(track, setup) && !setup.loading;
  return {
    state,
    headline: voiceHeadline(state, voice),
    model: `Model: ${track.rvc?.modelName ?? setup.model?.modelName ?? 'No model connected'}.`,
    connectionError: setup.error,
    voiceError: voice?.rvcError ?? (mismatch ? MODEL_MISMATCH : null),
    progress: !progress
      ? null
      : progress.cacheHit
        ? 'RVC audio restored from disk. No conversion needed.'
        : `${progress.done} of ${progress.total} regions ready · ${progress.reused} reused · ${progress.rendered} converted.`,
    preparation: !stats
      ? null
      : stats.cacheHit
        ? 'Harmony audio restored from disk. No rendering needed.'
        : `Harmony preparation: ${stats.reusedSections} of ${stats.sections} regions reused · ${stats.processedSeconds.toFixed(1)} seconds processed.`,
    nativeRemains: state === 'error' && (voice?.samples ?? null) !== null,
    useConnected: setup.model !== null && !matches(track, setup),
    useNative: track.rvc !== undefined,
  };
}

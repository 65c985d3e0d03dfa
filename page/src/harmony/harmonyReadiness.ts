// What the voices' readiness holds back: an export that would leave out or misrepresent an
// unmuted voice, and an update install while voices are still being made.
import type { AppError } from '../domain/audio';
import { harmonyGain, type HarmonyVoice } from './harmonyVoice';
import type { HarmonyVoiceState } from './harmonyVoiceEngine';

export const HARMONIES_NOT_READY =
  'Harmony voices are not ready. Wait for RVC, select Native after a failed conversion, or mute voices you want to leave out.';

/** An unmuted voice as the export mixes it: its gated samples at the lead's rate. */
export interface ExportedVoice {
  /** The voice's id: its chain's target is "harmony:" and the id. */
  id: string;
  samples: Float32Array;
  pan: number;
  gain: number;
}

export type ExportedHarmonies = { ok: true; voices: ExportedVoice[] } | { ok: false; error: AppError };

/** The unmuted voices' states in voice order, or the refusal when any is not ready to export. */
export function exportedHarmonies(voices: readonly HarmonyVoice[], states: readonly HarmonyVoiceState[]): ExportedHarmonies {
  const byId = new Map(states.map((state) => [state.id, state]));
  const unmuted = voices.filter((voice) => !voice.mute);
  const heard = unmuted.map((voice) => byId.get(voice.id));
  // A voice that asked for a trained voice exports only as that voice: native audio in its
  // place would be another singer than the one chosen.
  const ready = (state: HarmonyVoiceState | undefined): state is HarmonyVoiceState =>
    state !== undefined && state.status === 'ready' && state.samples !== null && (state.rvcStatus === undefined || state.rvcStatus === 'ready');
  if (!heard.every(ready)) return { ok: false, error: { code: 'busy', operation: 'export_audio', message: HARMONIES_NOT_READY } };
  return { ok: true, voices: unmuted.map((voice, i) => ({ id: voice.id, samples: heard[i]!.samples!, pan: voice.pan, gain: harmonyGain(voice) })) };
}

/** Whether installing an update must wait for the voices. */
export function harmoniesHoldUpdate(
  voices: readonly HarmonyVoice[],
  states: readonly HarmonyVoiceState[],
  has: { inputs: boolean; scope: boolean },
): boolean {
  return states.some((state, i) => {
    const voice = voices[i];
    const needed = voice?.source ? has.scope : has.inputs;
    return state.status === 'rendering' || state.rvcStatus === 'rendering' || (state.status === 'waiting' && needed);
  });
}

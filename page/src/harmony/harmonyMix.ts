// The voice operations on the session's mix: add one (never past eight), change one, drop
// one. The first voice gives the harmony bus a copy of the lead's chain when it has none.
import { harmonyBusChainFrom } from '../domain/chainCheck';
import type { MixState } from '../domain/mixState';
import { patchedVoice, type HarmonyPatch } from './harmonyEdits';
import { MAX_HARMONY_VOICES, type HarmonyVoice } from './harmonyVoice';

export function withVoiceAdded(mix: MixState, make: (voices: readonly HarmonyVoice[]) => HarmonyVoice): MixState {
  const voices = mix.harmonies ?? [];
  if (voices.length >= MAX_HARMONY_VOICES) return mix;
  const next: MixState = { ...mix, harmonies: [...voices, make(voices)] };
  if (!next.harmonyChain && mix.chain) next.harmonyChain = harmonyBusChainFrom(mix.chain);
  return next;
}

/** The patch merged into the voice with that id; none removes the voice. */
export function withVoiceChanged(mix: MixState, id: string, patch: HarmonyPatch | null): MixState {
  const voices = mix.harmonies ?? [];
  if (!voices.some((voice) => voice.id === id)) return mix;
  const harmonies = patch === null ? voices.filter((voice) => voice.id !== id) : voices.map((voice) => (voice.id === id ? patchedVoice(voice, patch) : voice));
  return { ...mix, harmonies };
}

/** The file's name: the last part of its path. */
export function harmonyFileName(path: string): string {
  return path.split(/[/\\]/).pop() || 'Harmony';
}

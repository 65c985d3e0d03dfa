// The changes the harmony screens make to one voice, as patches of its saved fields.
import { intervalLabel, type HarmonyVoice } from './harmonyVoice';

export type HarmonyPatch = Partial<Omit<HarmonyVoice, 'id' | 'source'>>;

export interface RvcModel {
  modelKey: string;
  modelName: string;
}

/** New steps; a voice still named after its interval is renamed after the new one. */
export function intervalPatch(voice: Pick<HarmonyVoice, 'name' | 'steps'>, steps: number): HarmonyPatch {
  return voice.name === intervalLabel(voice.steps) ? { steps, name: intervalLabel(steps) } : { steps };
}

/** The voice with the patch merged; a field patched to undefined is removed. */
export function patchedVoice(voice: HarmonyVoice, patch: HarmonyPatch): HarmonyVoice {
  const next: Record<string, unknown> = { ...voice, ...patch };
  for (const key of Object.keys(next)) if (next[key] === undefined) delete next[key];
  return next as unknown as HarmonyVoice;
}

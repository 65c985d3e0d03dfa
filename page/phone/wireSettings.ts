// The settings members the phone engine reads and writes back. The engine answers with these
// alone, in its own member order, so only these are compared, each side written canonically.
import { stableJson } from '../src/domain/canonicalJson';
import type { TuningSettings } from '../src/domain/audio';
import type { VocalSettings } from '../src/domain/session';

export const ENGINE_SETTINGS = [
  'profile',
  'correctionAmount',
  'correctionSpeedMs',
  'preserveFormants',
  'preserveVibrato',
  'vibratoAmount',
  'keyOverride',
  'vibrato',
  'quantization',
  'noteOverrides',
  'noteTiming',
  'noteAttacks',
  'noteVibrato',
  'noteSplits',
  'noteMerges',
] as const satisfies readonly (keyof TuningSettings)[];

// An absent member, null and an empty list say the same to the engine, and it may write any
// of them for what the page left out.
const says = (value: unknown) => value !== undefined && value !== null && !(Array.isArray(value) && value.length === 0);

function engineText(settings: Partial<TuningSettings>): string {
  const picked: Record<string, unknown> = {};
  for (const member of ENGINE_SETTINGS) {
    if (says(settings[member])) picked[member] = settings[member];
  }
  return stableJson(picked);
}

export function sameForEngine(a: Partial<TuningSettings>, b: Partial<TuningSettings>): boolean {
  return a === b || engineText(a) === engineText(b);
}

/**
 * The vocal's settings after the engine's reading of them: its members replace the page's,
 * and the members it never reads (note gain, lengths, the page's own) stay as they were.
 */
export function adoptEngineSettings(current: VocalSettings, used: Partial<TuningSettings>): VocalSettings {
  if (sameForEngine(current, used)) return current;
  const next: VocalSettings = { ...current };
  for (const member of ENGINE_SETTINGS) {
    if (used[member] === undefined) delete next[member];
    else (next as unknown as Record<string, unknown>)[member] = used[member];
  }
  return next;
}

// What the page knows about each member of a vocal's settings, one row a member: whether the
// core's record carries it, and what a new recording or a new analysis leaves of it. The
// table has a row for every key, so a new setting does not typecheck until its row is written.
import type { TuningSettings } from './audio';
import type { VocalSettings } from './session';

/** The one shared empty list: absent and emptied lists never allocate. */
export const NOTHING = Object.freeze([]) as unknown as never[];

/** What an event leaves of a member: itself, the empty list, null, or no member at all. */
export type Reset = 'kept' | 'emptied' | 'unset' | 'dropped';

export type SettingsEvent = 'newRecording' | 'newAnalysis';

export interface SettingFacts<ToCore extends boolean = boolean> {
  /** Sent to the core; the page-only members never leave the page. */
  toCore: ToCore;
  newRecording: Reset;
  newAnalysis: Reset;
}

/** A row a member; `toCore` must agree with the core's record. */
export type SettingsTable = {
  readonly [K in keyof VocalSettings]-?: SettingFacts<K extends keyof TuningSettings ? true : false>;
};

/** A correction choice: it holds for every recording. */
const CHOICE = { toCore: true, newRecording: 'kept', newAnalysis: 'kept' } as const;
/** A per-note list: it names notes of one analysis, which the next one replaces. */
const PER_NOTE = { toCore: true, newRecording: 'emptied', newAnalysis: 'emptied' } as const;

// The per-note lists stand in the order they are emptied, which is the order new members are
// added to the settings.
export const SETTING_FACTS: SettingsTable = {
  profile: CHOICE,
  correctionAmount: CHOICE,
  correctionSpeedMs: CHOICE,
  preserveFormants: CHOICE,
  preserveVibrato: CHOICE,
  vibratoAmount: CHOICE,
  keyOverride: { toCore: true, newRecording: 'unset', newAnalysis: 'kept' },
  vibrato: CHOICE,
  quantization: CHOICE,
  noteGain: PER_NOTE,
  noteOverrides: PER_NOTE,
  noteCorrection: PER_NOTE,
  noteAttacks: PER_NOTE,
  noteVibrato: PER_NOTE,
  noteTiming: PER_NOTE,
  noteLengths: PER_NOTE,
  noteSplits: PER_NOTE,
  noteMerges: PER_NOTE,
  markers: { toCore: false, newRecording: 'emptied', newAnalysis: 'kept' },
  chords: { toCore: false, newRecording: 'dropped', newAnalysis: 'kept' },
  harmonyChordNotes: { toCore: false, newRecording: 'kept', newAnalysis: 'kept' },
  harmonyHoldNotes: { toCore: false, newRecording: 'kept', newAnalysis: 'kept' },
};

const SETTING_KEYS = Object.keys(SETTING_FACTS) as (keyof VocalSettings)[];

export const PAGE_ONLY_SETTINGS: readonly (keyof VocalSettings)[] = SETTING_KEYS.filter(
  (key) => !SETTING_FACTS[key].toCore,
);

/** The settings a new recording or a new analysis starts from; always a new object. */
export function settingsAfter(event: SettingsEvent, settings: VocalSettings): VocalSettings {
  const next: Record<string, unknown> = { ...settings };
  for (const key of SETTING_KEYS) {
    switch (SETTING_FACTS[key][event]) {
      case 'kept':
        break;
      case 'emptied':
        next[key] = NOTHING;
        break;
      case 'unset':
        next[key] = null;
        break;
      case 'dropped':
        delete next[key];
        break;
    }
  }
  return next as unknown as VocalSettings;
}

// What a voice's audio depends on, as texts: two voices or two moments with the same key
// share one render. Level, pan, mute, solo, name, sections, chain and the choice between
// trained voices are left out on purpose: changing them never renders again.
import type { MusicalKey } from '../domain/audio';
import type { HarmonyVoice } from './harmonyVoice';
import type { SongChord, VocalSettings } from '../domain/session';
import { PAGE_ONLY_SETTINGS } from '../domain/settingFacts';

/** What the frame gives the engine from the lead once it has a recording, analysis and kept render. */
export interface HarmonyInputs {
  analysisId: string;
  /** Carried along; never sent and never part of a key. */
  renderId: string;
  /** The settings the kept render was made with. */
  settings: VocalSettings;
  key: MusicalKey | null;
  sampleRate: number;
  /** The song's chords in song time. */
  chords: readonly SongChord[];
  chordNotes: readonly string[];
  holdNotes: readonly string[];
}

export interface LeadScope {
  assetId: string;
  sampleRate: number;
  /** The recording's length in samples. */
  length: number;
}

/** The recording and analysis all cached audio belongs to. */
export function scopeText(scope: LeadScope | null, inputs: HarmonyInputs | null): string {
  return [scope?.assetId ?? '', inputs?.analysisId ?? '', scope?.sampleRate ?? inputs?.sampleRate ?? '', scope?.length ?? ''].join('|');
}

const settingsTexts = new WeakMap<VocalSettings, string>();

/** The settings without their page-only members, once per settings object. */
export function settingsText(settings: VocalSettings): string {
  const known = settingsTexts.get(settings);
  if (known !== undefined) return known;
  const core: Partial<VocalSettings> = { ...settings };
  for (const member of PAGE_ONLY_SETTINGS) delete core[member];
  const text = JSON.stringify(core);
  settingsTexts.set(settings, text);
  return text;
}

export function chordSignature(chords: readonly SongChord[]): string {
  return chords.map((chord) => `${chord.start.toFixed(3)}:${chord.end.toFixed(3)}:${chord.root}:${chord.quality}`).join(',');
}

export function nativeVoiceKey(voice: HarmonyVoice, inputs: HarmonyInputs | null, scope: LeadScope | null): string | null {
  if (voice.source) return scope ? ['file', scope.assetId, scope.sampleRate, scope.length, voice.source.fileId].join('|') : null;
  if (!inputs) return null;
  const signature = chordSignature(inputs.chords);
  return [
    inputs.analysisId,
    settingsText(inputs.settings),
    voice.rvc ? 'float-rvc' : 'native',
    inputs.key ? `${inputs.key.tonic} ${inputs.key.scale}` : '-',
    voice.steps,
    voice.followChords ? signature : 'scale',
    inputs.chordNotes.length > 0 ? `${signature}|${inputs.chordNotes.join(',')}` : '',
    inputs.holdNotes.join(','),
  ].join('|');
}

/** The key of moving an imported voice onto the chords, or null when it is not moved. */
export function chordMoveKey(voice: HarmonyVoice, inputs: HarmonyInputs | null, scope: LeadScope | null): string | null {
  const native = voice.source ? nativeVoiceKey(voice, inputs, scope) : null;
  if (!native || !inputs || inputs.chordNotes.length === 0 || inputs.chords.length === 0) return null;
  const { keyOverride, noteOverrides, noteSplits, noteMerges } = inputs.settings;
  return [
    native,
    inputs.analysisId,
    JSON.stringify([keyOverride, noteOverrides, noteSplits ?? [], noteMerges ?? []]),
    chordSignature(inputs.chords),
    inputs.chordNotes.join(','),
  ].join('|');
}

// A harmony voice of the mix as the session keeps it: made from the corrected lead by a
// number of scale steps, or imported from a file (steps 0), with its own level, pan, mute,
// solo, the song sections it is silent in, and optionally its own plugin chain.
import type { KeyCandidate, MusicalKey } from '../domain/audio';
import { isValidChain } from '../domain/chainCheck';
import type { PluginChain } from '../domain/pluginChain';

export interface HarmonyVoice {
  id: string;
  name: string;
  steps: number;
  source?: { fileId: string; fileName: string };
  levelDb: number;
  pan: number;
  mute: boolean;
  solo: boolean;
  offSections: string[];
  followChords?: boolean;
  rvc?: { modelKey: string; modelName: string };
  chain?: PluginChain;
}

export const MAX_HARMONY_VOICES = 8;
const MAX_VOICE_NAME = 80;
const MAX_STEPS = 14;
const MAX_FILE_NAME = 255;
const MAX_OFF_SECTIONS = 513;
const MAX_SECTION_ID = 200;
const VOICE_ID = /^[A-Za-z0-9_-]{1,64}$/;
const RVC_MODEL_KEY = /^rvc1-[0-9a-f]{16}$/;

type Loose = Record<string, unknown>;
const isRecord = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);
const within = (value: unknown, low: number, high: number) =>
  typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
const isText = (value: unknown, min: number, max: number): value is string =>
  typeof value === 'string' && value.length >= min && value.length <= max;
const hasExactly = (value: Loose, keys: readonly string[]) =>
  Object.keys(value).length === keys.length && keys.every((key) => key in value);

/** Song-section ids, as a voice's `offSections` and the mix's `leadOffSections` hold them. */
export function isSectionList(value: unknown): value is string[] {
  return Array.isArray(value) && value.length <= MAX_OFF_SECTIONS && value.every((id) => isText(id, 1, MAX_SECTION_ID));
}

function isVoiceSource(value: unknown): value is { fileId: string; fileName: string } {
  return isRecord(value) && hasExactly(value, ['fileId', 'fileName']) && isText(value.fileId, 1, 64) && VOICE_ID.test(value.fileId) && isText(value.fileName, 1, MAX_FILE_NAME);
}

function isRvcChoice(value: unknown): boolean {
  return isRecord(value) && hasExactly(value, ['modelKey', 'modelName']) && typeof value.modelKey === 'string' && RVC_MODEL_KEY.test(value.modelKey) && isText(value.modelName, 1, MAX_VOICE_NAME);
}

function isHarmonyVoice(voice: unknown): voice is HarmonyVoice {
  if (!isRecord(voice) || typeof voice.id !== 'string' || !VOICE_ID.test(voice.id) || !isText(voice.name, 0, MAX_VOICE_NAME)) return false;
  const derived = Number.isInteger(voice.steps) && voice.steps !== 0 && Math.abs(voice.steps as number) <= MAX_STEPS && voice.source === undefined;
  const imported = voice.steps === 0 && isVoiceSource(voice.source);
  return (
    (derived || imported) &&
    within(voice.levelDb, -60, 12) &&
    within(voice.pan, -1, 1) &&
    typeof voice.mute === 'boolean' &&
    typeof voice.solo === 'boolean' &&
    isSectionList(voice.offSections) &&
    (voice.followChords === undefined || typeof voice.followChords === 'boolean') &&
    (voice.rvc === undefined || (isRvcChoice(voice.rvc) && voice.source === undefined)) &&
    (voice.chain === undefined || isValidChain(voice.chain))
  );
}

/** Whether a saved list of harmony voices can be trusted: shapes, ranges and unique ids. */
export function validateHarmonies(value: unknown): value is HarmonyVoice[] {
  if (!Array.isArray(value) || value.length > MAX_HARMONY_VOICES || !value.every(isHarmonyVoice)) return false;
  const ids = new Set(value.map((voice) => voice.id));
  const files = value.filter((voice) => voice.source).map((voice) => voice.source!.fileId);
  return ids.size === value.length && new Set(files).size === files.length;
}

export interface HarmonyInterval {
  steps: number;
  label: string;
}

/** The interval choices, in the order every interval menu offers them. */
export const harmonyIntervals: readonly HarmonyInterval[] = [
  { steps: 2, label: 'Third above' },
  { steps: -2, label: 'Third below' },
  { steps: 4, label: 'Fifth above' },
  { steps: -3, label: 'Fourth below' },
  { steps: 3, label: 'Fourth above' },
  { steps: -4, label: 'Fifth below' },
  { steps: 5, label: 'Sixth above' },
  { steps: -5, label: 'Sixth below' },
  { steps: 7, label: 'Octave above' },
  { steps: -7, label: 'Octave below' },
];

export function intervalLabel(steps: number): string {
  const preset = harmonyIntervals.find((interval) => interval.steps === steps);
  return preset ? preset.label : `${steps > 0 ? '+' : ''}${steps} steps`;
}

/** A page-made id: the prefix, the time in ms and four random characters, all base 36. */
export function localId(prefix: string): string {
  const random = Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `${prefix}${Date.now().toString(36)}${random}`;
}

const NEW_VOICE_LEVEL_DB = -6;
const NEW_VOICE_PAN = 0.35;
const IMPORTED_FALLBACK_NAME = 'Imported harmony';

/** A generated voice; new voices alternate left and right of the voices already panned. */
export function newHarmonyVoice(voices: readonly HarmonyVoice[], steps: number, id: string, followChords = false): HarmonyVoice {
  const panned = voices.filter((voice) => voice.pan !== 0).length;
  return {
    id,
    name: intervalLabel(steps),
    steps,
    levelDb: NEW_VOICE_LEVEL_DB,
    pan: panned % 2 === 0 ? -NEW_VOICE_PAN : NEW_VOICE_PAN,
    mute: false,
    solo: false,
    offSections: [],
    followChords,
  };
}

/** A voice of an imported file, named after the file without its last extension. */
export function importedHarmonyVoice(voices: readonly HarmonyVoice[], id: string, source: { fileId: string; fileName: string }): HarmonyVoice {
  const stem = source.fileName.replace(/\.[^.]*$/, '').slice(0, MAX_VOICE_NAME);
  return { ...newHarmonyVoice(voices, 2, id), steps: 0, source: { ...source }, name: stem || IMPORTED_FALLBACK_NAME };
}

export function harmonyDisplayName(voice: Pick<HarmonyVoice, 'name' | 'steps' | 'source'>): string {
  if (voice.name) return voice.name;
  return voice.source ? voice.source.fileName : intervalLabel(voice.steps);
}

const SILENT_DB = -60;

/** The voice's linear gain; -60 dB and below is silence. */
export function harmonyGain(voice: Pick<HarmonyVoice, 'levelDb'>): number {
  return voice.levelDb <= SILENT_DB ? 0 : 10 ** (voice.levelDb / 20);
}

/** The key harmonies are built in: the user's choice, else the analysis's best guess. */
export function harmonyKey(keyOverride: MusicalKey | null | undefined, keyCandidates: readonly KeyCandidate[] | undefined): MusicalKey | null {
  return keyOverride ?? keyCandidates?.[0]?.key ?? null;
}

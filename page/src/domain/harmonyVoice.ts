// A harmony voice of the mix as the session keeps it: made from the corrected lead by a
// number of scale steps, or imported from a file (steps 0), with its own level, pan, mute,
// solo, the song sections it is silent in, and optionally its own plugin chain.
import { isValidChain } from './chainCheck';
import type { PluginChain } from './pluginChain';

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
export function isValidHarmonyVoices(value: unknown): value is HarmonyVoice[] {
  if (!Array.isArray(value) || value.length > MAX_HARMONY_VOICES || !value.every(isHarmonyVoice)) return false;
  const ids = new Set(value.map((voice) => voice.id));
  const files = value.filter((voice) => voice.source).map((voice) => voice.source!.fileId);
  return ids.size === value.length && new Set(files).size === files.length;
}

const NAMED_INTERVALS: Record<number, string> = {
  2: 'Third above',
  [-2]: 'Third below',
  3: 'Fourth above',
  [-3]: 'Fourth below',
  4: 'Fifth above',
  [-4]: 'Fifth below',
  5: 'Sixth above',
  [-5]: 'Sixth below',
  7: 'Octave above',
  [-7]: 'Octave below',
};

/** "Third above", or the count of scale steps with its sign: "+6 steps", "-6 steps". */
export const intervalLabel = (steps: number): string => NAMED_INTERVALS[steps] ?? `${steps > 0 ? '+' : ''}${steps} steps`;

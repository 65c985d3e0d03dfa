// A further singer's track as its panels see it: name, placement on the song's time line, mix,
// and its own editing state and piano view; and the pure functions around the record.
import type { AudioMetadata, ImplementedFeatures } from '../domain/audio';
import {
  currentAudio,
  currentRender,
  initialSessionState,
  initialSettings,
  sessionReducer,
  type SessionAction,
  type SessionHistory,
  type SessionState,
  type VocalSettings,
} from '../domain/session';
import type { PianoView } from '../roll/viewGeometry';

export interface SingerTrack {
  /** "singer-" and a random version-4 UUID. */
  id: string;
  name: string;
  levelDb: number;
  /** −1 (left) .. 1 (right). */
  pan: number;
  mute: boolean;
  solo: boolean;
  /** Where the recording starts on the song's time line; negative starts before the song. */
  offsetSeconds: number;
  session: SessionState;
  /** The singer editor's view; null until the editor reports one (the roll's initial view). */
  piano: PianoView | null;
}

/** A singer as a session file keeps it: the track without its live state, plus its history. */
export interface SingerSaveRecord extends Omit<SingerTrack, 'session'> {
  settings: VocalSettings;
  history: SessionHistory;
  /** The settings of the kept render, or null without one. */
  renderSettings: VocalSettings | null;
}

/** What the core holds of a singer, as a save names it. */
export interface SingerRefs {
  id: string;
  assetId: string | null;
  analysisId: string | null;
  renderId: string | null;
}

/** The members a screen may change without the singer's reducer. */
export type SingerPatch = Partial<Pick<SingerTrack, 'name' | 'levelDb' | 'pan' | 'mute' | 'solo' | 'offsetSeconds' | 'piano'>>;

export const MAX_SINGERS = 15;
export const MAX_SINGER_NAME = 80;
export const MAX_OFFSET_SECONDS = 600;
export const DEFAULT_SINGER_NAME = 'Vocal';
export const SINGER_ID_PREFIX = 'singer-';

/** A blank name is stored as "Vocal"; anything else as typed. */
export const singerName = (typed: string) => (typed.trim() === '' ? DEFAULT_SINGER_NAME : typed);

/** A finite offset within ±600 s, or null for anything else. */
export function singerOffset(value: number): number | null {
  return Number.isFinite(value) && Math.abs(value) <= MAX_OFFSET_SECONDS ? value : null;
}

export const newSingerId = (uuid: () => string = () => crypto.randomUUID()) => SINGER_ID_PREFIX + uuid();

/**
 * The file name without its last extension, at most 80 UTF-16 units, and never ending in
 * half of a character that the cut split; "Vocal" when nothing is left.
 */
export function singerNameFromFile(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  let name = dot < 0 ? fileName : fileName.slice(0, dot);
  if (name.length > MAX_SINGER_NAME) {
    name = name.slice(0, MAX_SINGER_NAME);
    const last = name.charCodeAt(name.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) name = name.slice(0, -1);
  }
  return singerName(name);
}

/**
 * A new singer: ready to analyse, with the initial correction and only the song-wide members
 * of the lead's settings (its key and beat grid).
 */
export function createSingerTrack(
  id: string,
  audio: AudioMetadata,
  capabilities: ImplementedFeatures,
  leadSettings: VocalSettings = initialSettings,
): SingerTrack {
  const imported = sessionReducer({ ...initialSessionState, capabilities }, { type: 'import/succeeded', audio });
  const settings: VocalSettings = { ...initialSettings, keyOverride: leadSettings.keyOverride ?? null };
  if (leadSettings.quantization !== undefined) settings.quantization = leadSettings.quantization;
  return {
    id,
    name: singerNameFromFile(audio.fileName),
    levelDb: 0,
    pan: 0,
    mute: false,
    solo: false,
    offsetSeconds: 0,
    session: { ...imported, settings },
    piano: null,
  };
}

/** The list with one singer's state moved on by its reducer; the others stay the same objects. */
export function dispatchToSinger(tracks: readonly SingerTrack[], id: string, action: SessionAction): SingerTrack[] {
  return tracks.map((track) => (track.id === id ? { ...track, session: sessionReducer(track.session, action) } : track));
}

/** The list with one singer's screen members changed. */
export function changeSinger(tracks: readonly SingerTrack[], id: string, patch: SingerPatch): SingerTrack[] {
  return tracks.map((track) => (track.id === id ? { ...track, ...patch } : track));
}

export function singerSaveRecord(track: SingerTrack): SingerSaveRecord {
  const { session, ...members } = track;
  return { ...members, settings: session.settings, history: session.history, renderSettings: currentRender(session)?.settings ?? null };
}

export function singerRefs(track: SingerTrack): SingerRefs {
  const { session } = track;
  return {
    id: track.id,
    assetId: currentAudio(session)?.assetId ?? null,
    analysisId: session.analysis.kind === 'ready' ? session.analysis.analysis.analysisId : null,
    renderId: currentRender(session)?.render.renderId ?? null,
  };
}

/** The song's length: the lead, or the latest end of a singer's recording on the time line. */
export function songLength(leadDurationSeconds: number, tracks: readonly SingerTrack[]): number {
  let length = leadDurationSeconds;
  for (const track of tracks) {
    const duration = currentAudio(track.session)?.durationSeconds ?? 0;
    length = Math.max(length, track.offsetSeconds + duration);
  }
  return length;
}

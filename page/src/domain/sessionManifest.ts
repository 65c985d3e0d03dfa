// The check every opened session passes before anything on screen is replaced, the small
// repairs made on the way in, and the vocal states rebuilt from a checked session. A file is
// only ever refused whole, with one sentence: which rule it broke helps no user.
import { isMixEffectSettings } from '../audio/mixEffectSettings';
import { validateChords } from '../chords/chordTheory';
import { validateMarkers } from '../roll/markers';
import { isMeter, meterOfView, validShortBars } from '../roll/meter';
import type { AudioMetadata, CorrectedAudio, ImplementedFeatures, PitchAnalysis, PitchFrame, SungNote } from './audio';
import { stableJson } from './canonicalJson';
import { harmonyBusChainFrom, isPluginState, isValidChain } from './chainCheck';
import { isSectionList, validateHarmonies } from '../harmony/harmonyVoice';
import { effectiveNotes } from './noteEdits';
import { initialSessionState, type SessionHistory, type SessionState, type VocalSettings } from './session';
import type { SavedMix, SavedPianoView, SessionReview, SessionUi, SingerEntry } from './sessionUi';

export const INVALID_SESSION = 'This session contains invalid settings and was not opened. Your current session is unchanged.';

/** A session file this page will not open. */
export class SessionRefusal extends Error {}

export const SESSION_VERSION = 1;
export const MAX_DURATION_SECONDS = 600;
export const MAX_SINGERS = 15;
export const MAX_HISTORY = 10_000;
const MAX_SINGER_NAME = 80;
const MAX_HARMONY_NOTE_IDS = 20_000;
const SINGER_ID = /^[A-Za-z0-9_-]{1,64}$/;
const TONICS = new Set(['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']);
const SCALES = new Set(['major', 'minor', 'chromatic']);
const SUBDIVISIONS = new Set([1, 2, 4]);
const LENGTH_TOLERANCE = 0.000001;

type Loose = Record<string, unknown>;

function refuse(): never {
  throw new SessionRefusal(INVALID_SESSION);
}

function need(condition: unknown): asserts condition {
  if (!condition) refuse();
}

const isRecord = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);
const within = (value: unknown, low: number, high: number): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
const absentOr = (value: unknown, check: (value: unknown) => boolean) => value === undefined || check(value);
const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';
const isText = (value: unknown, min: number, max: number): value is string =>
  typeof value === 'string' && value.length >= min && value.length <= max;

export function isLegacyPluginSlot(value: unknown): value is { bypass: boolean; state: string } {
  return isRecord(value) && isBoolean(value.bypass) && isPluginState(value.state);
}

// One vocal's recording as the checks see it.
interface VocalFacts {
  notes: readonly SungNote[];
  frames: readonly PitchFrame[];
  duration: number;
  /** Note lengths by the splits and merges they were made with; a history repeats them. */
  lengths: Map<string, Map<string, number> | null>;
}

function knownNotes(settings: Loose, facts: VocalFacts): Map<string, number> {
  const key = JSON.stringify([settings.noteSplits ?? null, settings.noteMerges ?? null]);
  let known = facts.lengths.get(key);
  if (known === undefined) {
    const built = effectiveNotes(
      facts.notes,
      facts.frames,
      (settings.noteSplits as never) ?? [],
      (settings.noteMerges as never) ?? [],
    );
    known = built.ok ? new Map(built.notes.map((note) => [note.id, note.endSeconds - note.startSeconds])) : null;
    facts.lengths.set(key, known);
  }
  need(known);
  return known;
}

/** A list of per-note records, each for a known note, no note twice, each passing `entry`. */
function notesList(value: unknown, known: Map<string, number>, entry: (record: Loose, length: number) => boolean): boolean {
  if (!Array.isArray(value)) return false;
  const seen = new Set<string>();
  for (const record of value) {
    if (!isRecord(record) || typeof record.noteId !== 'string' || seen.has(record.noteId)) return false;
    const length = known.get(record.noteId);
    if (length === undefined || !entry(record, length)) return false;
    seen.add(record.noteId);
  }
  return true;
}

const isVibratoControl = (value: unknown): value is Loose =>
  isRecord(value) && within(value.reduction, 0, 1) && (value.limitCents === null || within(value.limitCents, 10, 200));

function isKey(value: unknown): boolean {
  return value === null || (isRecord(value) && TONICS.has(value.tonic as string) && SCALES.has(value.scale as string));
}

function isQuantization(value: unknown): boolean {
  return (
    value === null ||
    (isRecord(value) &&
      isBoolean(value.enabled) &&
      within(value.bpm, 40, 240) &&
      within(value.phaseSeconds, -30, 30) &&
      SUBDIVISIONS.has(value.subdivision as number) &&
      within(value.strength, 0, 1))
  );
}

const isNoteIdList = (value: unknown) =>
  Array.isArray(value) && value.length <= MAX_HARMONY_NOTE_IDS && value.every((id) => isText(id, 1, 200));

function checkSettings(value: unknown, facts: VocalFacts): asserts value is VocalSettings {
  need(isRecord(value));
  const s = value;
  const { duration } = facts;
  need(
    s.profile === 'natural' &&
      isBoolean(s.preserveFormants) &&
      isBoolean(s.preserveVibrato) &&
      within(s.correctionAmount, 0, 1) &&
      within(s.correctionSpeedMs, 0, 500) &&
      Array.isArray(s.noteOverrides),
  );
  need(absentOr(s.noteSplits, (list) => Array.isArray(list) && list.every((split) => isRecord(split) && typeof split.noteId === 'string' && within(split.atSeconds, 0, duration))));
  need(absentOr(s.noteMerges, (list) => Array.isArray(list) && list.every((merge) => isRecord(merge) && Array.isArray(merge.noteIds) && merge.noteIds.length === 2 && merge.noteIds.every((id) => typeof id === 'string'))));
  const known = knownNotes(s, facts);
  need(absentOr(s.markers, (markers) => validateMarkers(markers, duration)));
  need(absentOr(s.chords, (chords) => validateChords(chords, duration)));
  need(absentOr(s.harmonyChordNotes, isNoteIdList) && absentOr(s.harmonyHoldNotes, isNoteIdList));
  need(absentOr(s.noteGain, (list) => notesList(list, known, (r) => within(r.gainDb, -12, 12))));
  need(absentOr(s.vibrato, isVibratoControl));
  need(absentOr(s.noteVibrato, (list) => notesList(list, known, isVibratoControl)));
  need(absentOr(s.vibratoAmount, (amount) => within(amount, 0, 1)));
  need(s.keyOverride !== undefined && isKey(s.keyOverride));
  need(
    (s.noteOverrides as unknown[]).every(
      (o) =>
        isRecord(o) &&
        typeof o.noteId === 'string' &&
        known.has(o.noteId) &&
        (o.mode === 'unchanged' || (o.mode === 'target' && Number.isInteger(o.midi) && within(o.midi, 0, 127))),
    ),
  );
  need(absentOr(s.noteTiming, (list) => notesList(list, known, (r) => within(r.offsetSeconds, -0.5, 0.5))));
  need(absentOr(s.noteCorrection, (list) => notesList(list, known, (r) => within(r.amount, 0, 1))));
  need(
    absentOr(s.noteAttacks, (list) =>
      notesList(list, known, (r) => within(r.amount, 0, 1) && within(r.shiftCents, -200, 200) && within(r.durationMs, 40, 1500)),
    ),
  );
  need(
    absentOr(s.noteLengths, (list) =>
      notesList(list, known, (r, length) =>
        within(r.durationSeconds, 0.5 * length - LENGTH_TOLERANCE, Math.min(duration, 2 * length + LENGTH_TOLERANCE)),
      ),
    ),
  );
  need(absentOr(s.quantization, isQuantization));
}

/** The record without vibrato entries that repeat the previous entry of their note word for word. */
function withoutRepeatedVibrato(settings: unknown): unknown {
  if (!isRecord(settings) || !Array.isArray(settings.noteVibrato)) return settings;
  const last = new Map<string, string>();
  const kept = settings.noteVibrato.filter((entry) => {
    if (!isRecord(entry) || typeof entry.noteId !== 'string') return true;
    const text = stableJson(entry);
    const repeated = last.get(entry.noteId) === text;
    last.set(entry.noteId, text);
    return !repeated;
  });
  return kept.length === settings.noteVibrato.length ? settings : { ...settings, noteVibrato: kept };
}

function checkHistory(value: unknown, facts: VocalFacts): SessionHistory {
  need(isRecord(value) && Array.isArray(value.past) && Array.isArray(value.future));
  need(value.past.length + value.future.length <= MAX_HISTORY);
  const clean = (list: unknown[]) => {
    const cleaned = list.map(withoutRepeatedVibrato);
    for (const settings of cleaned) checkSettings(settings, facts);
    return cleaned as VocalSettings[];
  };
  return { past: clean(value.past), future: clean(value.future), lastGroup: null };
}

function checkPiano(value: unknown, duration: number): SavedPianoView {
  need(isRecord(value) && 'time' in value && 'pitch' in value);
  const { time, pitch } = value;
  need(time === null || (isRecord(time) && within(time.start, 0, duration) && within(time.span, 0.001, Math.max(duration, 0.001))));
  need(pitch === null || (isRecord(pitch) && within(pitch.low, -100, 200) && within(pitch.high, pitch.low as number, 300)));
  need(isBoolean(value.original) && isBoolean(value.corrected));
  need(absentOr(value.ruler, (ruler) => ruler === 'time' || ruler === 'beats'));
  need(absentOr(value.beatsPerBar, (beats) => Number.isInteger(beats) && within(beats, 1, 12)));
  need(absentOr(value.meter, isMeter));
  need(absentOr(value.shortBars, (shortBars) => validShortBars(shortBars, meterOfView(value))));
  need(absentOr(value.barOffsetBeats, (beats) => Number.isInteger(beats) && within(beats, -128, 128)));
  return value as unknown as SavedPianoView;
}

const CHAIN_FIELDS = ['chain', 'instrumentalChain', 'masterChain', 'harmonyChain'] as const;
const MIX_SWITCHES = ['vocalMuted', 'vocalSolo', 'backingMuted', 'backingSolo', 'metronome'] as const;

function checkMix(value: unknown, singerIds: ReadonlySet<string>): SavedMix {
  need(isRecord(value));
  const mix = value;
  need(within(mix.vocalLevel, 0, 2) && within(mix.backingLevel, 0, 1) && within(mix.offset, -30, 30));
  need(mix.backingName === null || typeof mix.backingName === 'string');
  need(MIX_SWITCHES.every((key) => absentOr(mix[key], isBoolean)));
  need(absentOr(mix.metronomeLevel, (level) => within(level, 0, 1)));
  need(absentOr(mix.effects, isMixEffectSettings));
  need(CHAIN_FIELDS.every((key) => absentOr(mix[key], isValidChain)));
  need(
    absentOr(
      mix.vocalChains,
      (chains) => isRecord(chains) && Object.entries(chains).every(([id, chain]) => singerIds.has(id) && isValidChain(chain)),
    ),
  );
  need(absentOr(mix.harmonies, validateHarmonies));
  need(absentOr(mix.leadOffSections, isSectionList));
  need(absentOr(mix.vst3, isLegacyPluginSlot));
  return mix as unknown as SavedMix;
}

function checkReview(value: unknown, songLength: number): SessionReview {
  need(isRecord(value) && (value.source === 'original' || value.source === 'corrected'));
  need(within(value.positionSeconds, 0, songLength));
  const loop = value.loop;
  need(
    loop === null ||
      (isRecord(loop) && within(loop.startSeconds, 0, songLength) && within(loop.endSeconds, 0, songLength) && loop.endSeconds > loop.startSeconds),
  );
  return value as unknown as SessionReview;
}

const listOrEmpty = (value: unknown): unknown => (value === undefined || value === null ? [] : value);

// The checked parts of one vocal: the lead's, or a singer's checked as a session of its own.
interface CheckedVocal {
  ui: SessionUi;
  hasRender: boolean;
  duration: number;
}

function checkVocal(manifest: Loose, singers: readonly { id: string; duration: number; offset: number }[]): CheckedVocal {
  need(manifest.version === SESSION_VERSION && isRecord(manifest.ui));
  const ui = manifest.ui;
  const audio = manifest.audio;
  need(isRecord(audio) && within(audio.durationSeconds, 0, MAX_DURATION_SECONDS));
  const duration = audio.durationSeconds;
  const render = manifest.render;
  const hasRender = isRecord(render);
  need(render === undefined || render === null || hasRender);
  if (hasRender) need(absentOr(render.noteGainEnvelopeVersion, (version) => version === 1 || version === 2));
  const analysis = manifest.analysis;
  need(analysis === undefined || analysis === null || (isRecord(analysis) && Array.isArray(analysis.notes) && Array.isArray(analysis.frames)));
  const facts: VocalFacts = {
    notes: isRecord(analysis) ? (analysis.notes as SungNote[]) : [],
    frames: isRecord(analysis) ? (analysis.frames as PitchFrame[]) : [],
    duration,
    lengths: new Map(),
  };
  checkSettings(ui.settings, facts);
  const history = checkHistory(ui.history, facts);
  if (hasRender) checkSettings(ui.renderSettings, facts);
  else need(ui.renderSettings === null);
  const songLength = Math.max(duration, ...singers.map(({ duration: length, offset }) => Math.max(0, length + offset)));
  const review = checkReview(ui.review, songLength);
  const mix = checkMix(ui.mix, new Set(singers.map(({ id }) => id)));
  const piano = checkPiano(ui.piano, duration);
  return {
    ui: { ...(ui as unknown as SessionUi), history, review, mix, piano },
    hasRender,
    duration,
  };
}

function checkSinger(entry: unknown, vocal: unknown, seen: Set<string>): { entry: SingerEntry; hasRender: boolean; duration: number; offset: number } {
  need(isRecord(entry) && isRecord(vocal));
  const { id, name } = entry;
  need(typeof id === 'string' && id !== 'lead' && SINGER_ID.test(id) && !seen.has(id) && vocal.id === id);
  seen.add(id);
  need(typeof name === 'string' && name.trim() !== '' && name.length <= MAX_SINGER_NAME);
  need(within(entry.levelDb, -60, 12) && within(entry.pan, -1, 1) && within(entry.offsetSeconds, -600, 600));
  need(isBoolean(entry.mute) && isBoolean(entry.solo));
  const hasRender = isRecord(vocal.render);
  const own = checkVocal(
    {
      version: SESSION_VERSION,
      audio: vocal.audio,
      analysis: vocal.analysis,
      render: vocal.render,
      ui: {
        settings: entry.settings,
        history: entry.history,
        renderSettings: entry.renderSettings,
        piano: entry.piano,
        review: { source: hasRender ? 'corrected' : 'original', playing: false, positionSeconds: 0, loop: null },
        mix: { vocalLevel: 1, backingLevel: 0, offset: 0, backingName: null },
      },
    },
    [],
  );
  const { settings, history, renderSettings, piano } = own.ui;
  return {
    entry: { ...(entry as unknown as SingerEntry), settings, history, renderSettings, piano },
    hasRender,
    duration: own.duration,
    offset: entry.offsetSeconds as number,
  };
}

/**
 * The `SessionUi` of an opened session, checked and repaired, or a `SessionRefusal` with the
 * one sentence for every broken rule.
 */
export function validateSessionManifest(manifest: unknown): SessionUi {
  need(isRecord(manifest) && isRecord(manifest.ui));
  const vocals = listOrEmpty(manifest.vocals);
  const entries = listOrEmpty(manifest.ui.vocals);
  need(Array.isArray(vocals) && Array.isArray(entries) && vocals.length === entries.length && entries.length <= MAX_SINGERS);
  const seen = new Set<string>();
  const singers = entries.map((entry, i) => checkSinger(entry, vocals[i], seen));
  const lead = checkVocal(
    manifest,
    singers.map(({ entry, duration, offset }) => ({ id: entry.id, duration, offset })),
  );
  const ui: SessionUi = { ...lead.ui };
  if (singers.length > 0) ui.vocals = singers.map(({ entry }) => entry);
  const mix = ui.mix;
  if (mix.harmonies?.length && !mix.harmonyChain && mix.chain) {
    ui.mix = { ...mix, harmonyChain: harmonyBusChainFrom(mix.chain) };
  }
  const anyRender = lead.hasRender || singers.some(({ hasRender }) => hasRender);
  ui.review = { ...ui.review, playing: false, source: anyRender ? ui.review.source : 'original' };
  return ui;
}

/** One vocal's editing state rebuilt from a checked session. */
export function restoredVocal(
  capabilities: ImplementedFeatures,
  vocal: { audio: AudioMetadata; analysis?: PitchAnalysis | null; render?: CorrectedAudio | null },
  saved: { settings: VocalSettings; history: SessionHistory; renderSettings: VocalSettings | null },
  review: SessionState['review'],
): SessionState {
  return {
    ...initialSessionState,
    capabilities,
    source: { kind: 'ready', audio: vocal.audio },
    analysis: vocal.analysis ? { kind: 'ready', analysis: vocal.analysis } : { kind: 'none' },
    settings: saved.settings,
    history: saved.history,
    render: vocal.render && saved.renderSettings ? { kind: 'done', render: vocal.render, settings: saved.renderSettings } : { kind: 'none' },
    review,
  };
}

/** The lead's editing state of a session; refuses as `validateSessionManifest` does. */
export function restoreSessionState(manifest: unknown, capabilities: ImplementedFeatures): SessionState {
  const ui = validateSessionManifest(manifest);
  return restoredVocal(capabilities, manifest as never, ui, ui.review);
}

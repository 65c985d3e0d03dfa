// Note volume arithmetic for the panels and the volume lane: gains within ±12 dB in steps of
// 0.1 dB, group shifts that keep relative levels, and the lane's decibel scale.
import type { NoteGain, NoteLevel } from '../../domain/audio';
import { NOTE_GAIN_LIMIT_DB } from '../noteOperations';

export interface DbScale {
  low: number;
  high: number;
}

const FLOOR_DB = -60;
const EMPTY_SCALE: DbScale = Object.freeze({ low: -48, high: -24 });
const MIN_SCALE_RANGE_DB = 18;
export const LANE_HEIGHT_PX = 100;
export const LANE_TOP_PX = 12;
export const LANE_BOTTOM_PX = 88;

const tenths = (db: number) => Math.round(db * 10) / 10;

/** "+1.5 dB", "0.0 dB", "−3.0 dB": one decimal, the sign shown above zero only. */
export function formatGain(db: number): string {
  const value = tenths(db);
  return `${value > 0 ? '+' : ''}${value.toFixed(1)} dB`;
}

/** "−23.4 dBFS", or "Silence" for a note with no level. */
export function formatLevel(dbfs: number | null | undefined): string {
  return dbfs == null ? 'Silence' : `${dbfs.toFixed(1)} dBFS`;
}

export const isNoteGain = (db: number) => Number.isFinite(db) && Math.abs(db) <= NOTE_GAIN_LIMIT_DB;

/** The stored gain of each id, 0 for notes without an entry. */
export function gainsOf(ids: readonly string[], gains: readonly NoteGain[]): number[] {
  const byId = new Map(gains.map((gain) => [gain.noteId, gain.gainDb]));
  return ids.map((id) => byId.get(id) ?? 0);
}

/**
 * The group moved together by delta dB, rounded to 0.1 dB and held back so that no member
 * leaves ±12 dB: the group keeps its relative levels at the edge.
 */
export function shiftGains(baseline: readonly NoteGain[], delta: number): NoteGain[] {
  if (baseline.length === 0 || !Number.isFinite(delta)) return baseline.map((gain) => ({ ...gain }));
  const highest = Math.max(...baseline.map((gain) => gain.gainDb));
  const lowest = Math.min(...baseline.map((gain) => gain.gainDb));
  const room = { up: Math.max(0, NOTE_GAIN_LIMIT_DB - highest), down: Math.min(0, -NOTE_GAIN_LIMIT_DB - lowest) };
  // Rounded first, then held within the room by whole tenths, so the edge is never passed.
  const step = Math.max(Math.ceil(tenths(room.down) * 10), Math.min(Math.floor(tenths(room.up) * 10), Math.round(delta * 10)));
  return baseline.map((gain) => ({ noteId: gain.noteId, gainDb: tenths(gain.gainDb + step / 10) }));
}

/** The lane's decibel range over the visible notes' source and edited levels. */
export function volumeLaneScale(notes: readonly { level: number; gain: number }[]): DbScale {
  const values = notes.flatMap(({ level, gain }) => [level, level + gain]).filter((value) => Number.isFinite(value) && value >= FLOOR_DB);
  if (values.length === 0) return EMPTY_SCALE;
  let low = Math.max(FLOOR_DB, Math.floor((Math.min(...values) - 3) / 6) * 6);
  let high = Math.ceil((Math.max(...values) + 3) / 6) * 6;
  if (high - low < MIN_SCALE_RANGE_DB) {
    low = Math.max(FLOOR_DB, low - 6);
    high = Math.max(high, low + MIN_SCALE_RANGE_DB);
  }
  // `+ 0` turns a rounded −0 into 0, so the top label reads 0.
  return { low: low + 0, high: high + 0 };
}

/** Where a decibel value sits in the 100 px lane: 12 px at the top of the scale, 88 px at its foot. */
export function laneY(db: number, scale: DbScale): number {
  const clamped = Math.min(scale.high, Math.max(scale.low, db));
  return LANE_TOP_PX + ((scale.high - clamped) / (scale.high - scale.low)) * (LANE_BOTTOM_PX - LANE_TOP_PX);
}

/**
 * Each note's source RMS level by id, null when it is not measured or is silent: looked up for
 * every shown knob on every pan, so a song's thousands of levels are gone through once.
 */
export function levelLookup(levels: readonly NoteLevel[] | undefined): (noteId: string) => number | null {
  const byId = new Map(levels?.map((level) => [level.noteId, level.rmsDbfs]));
  return (noteId) => byId.get(noteId) ?? null;
}

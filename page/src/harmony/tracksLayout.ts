// What the tracks page shows before it draws anything: the order of the rows, the count's
// tooltip, the ruler's ticks, the "Sings in" sections and the texts of levels and pans.
import type { SongMarker } from '../domain/session';
import { SONG_START } from '../domain/songSections';
import { formatClock } from '../ui/format';

export type TrackKind = 'vocal' | 'instrumental' | 'harmony';

const KIND_ORDER: readonly TrackKind[] = ['vocal', 'instrumental', 'harmony'];

/** Vocals, then the instrumental, then the voices; the given order within a kind. */
export function sortTrackRows<R extends { kind: TrackKind }>(rows: readonly R[]): R[] {
  return KIND_ORDER.flatMap((kind) => rows.filter((row) => row.kind === kind));
}

const counted = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

export function tracksSummary(vocals: number, hasBacking: boolean, harmonies: number): string {
  const parts = [vocals > 0 ? counted(vocals, 'vocal', 'vocals') : null, hasBacking ? 'Instrumental' : null, counted(harmonies, 'harmony', 'harmonies')];
  return parts.filter((part) => part !== null).join(' · ');
}

const RULER_STEPS = [5, 10, 15, 30, 60, 120];
const LONGEST_STEP = 300;
const MOST_RULER_STEPS = 10;

export function rulerStep(songSeconds: number): number {
  return RULER_STEPS.find((step) => songSeconds / step <= MOST_RULER_STEPS) ?? LONGEST_STEP;
}

export function rulerTicks(songSeconds: number): { seconds: number; label: string }[] {
  if (!(songSeconds > 0)) return [];
  const step = rulerStep(songSeconds);
  return Array.from({ length: Math.floor(songSeconds / step) + 1 }, (_, i) => ({ seconds: i * step, label: formatClock(i * step, false) }));
}

export interface SongSection {
  id: string;
  label: string;
  seconds: number;
}

const FIRST_MARKER_GRACE_SECONDS = 0.5;

/** The sections a track can be silent in, in time order; the part before the first marker
 * only when it is long enough to sing in. */
export function songSections(markers: readonly SongMarker[] | undefined): SongSection[] {
  const ordered = [...(markers ?? [])].sort((a, b) => a.seconds - b.seconds);
  const sections = ordered.map((marker, i) => ({ id: marker.id, label: marker.label || `Marker ${i + 1}`, seconds: marker.seconds }));
  if (ordered.length > 0 && ordered[0].seconds > FIRST_MARKER_GRACE_SECONDS) {
    sections.unshift({ id: SONG_START, label: `Before ${ordered[0].label || 'the first marker'}`, seconds: 0 });
  }
  return sections;
}

/** "Centre", else the side and the rounded percentage: "35 L". */
export function panText(pan: number): string {
  const percent = Math.round(Math.abs(pan) * 100);
  if (percent === 0) return 'Centre';
  return `${percent} ${pan < 0 ? 'L' : 'R'}`;
}

/** A voice's level in its head: "0 dB", "+1.5 dB", "−6 dB" (a true minus sign). */
export function harmonyLevelText(levelDb: number): string {
  const size = Math.round(Math.abs(levelDb) * 10) / 10;
  if (size === 0) return '0 dB';
  return `${levelDb > 0 ? '+' : '\u2212'}${Number.isInteger(size) ? size : size.toFixed(1)} dB`;
}

/** A row's level in decibels with one decimal, as the rows and the channel strip show it. */
export const decibelText = (db: number) => `${db.toFixed(1)} dB`;

/** A level in percent of the reference as decibels; silence at 0. */
export function percentLevelText(percent: number): string {
  return percent <= 0 ? '\u2212\u221e dB' : decibelText(20 * Math.log10(percent / 100));
}

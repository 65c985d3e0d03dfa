// Song markers: named points on the vocal's time line, kept sorted, validated when a session
// opens, and coloured by their label so a name always has the same hue.
import type { SongMarker } from '../domain/session';

export const MAX_MARKERS = 500;
export const MAX_MARKER_ID = 100;
export const MAX_MARKER_LABEL = 80;
/** Markers this close to the playhead do not count as the previous or next one. */
const ADJACENT_GAP_SECONDS = 0.02;

export interface ShownMarker extends SongMarker {
  /** Where the marker is drawn: its own time, or the drag preview's. */
  shownSeconds: number;
}

export interface MarkerPreview {
  id: string;
  seconds: number;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function isMarker(value: unknown, duration: number): value is SongMarker {
  if (!isRecord(value)) return false;
  const { id, label, seconds } = value;
  return (
    typeof id === 'string' &&
    id.length >= 1 &&
    id.length <= MAX_MARKER_ID &&
    typeof label === 'string' &&
    label.trim() !== '' &&
    label.length <= MAX_MARKER_LABEL &&
    typeof seconds === 'number' &&
    Number.isFinite(seconds) &&
    seconds >= 0 &&
    seconds <= duration
  );
}

export function validateMarkers(value: unknown, duration: number): value is SongMarker[] {
  if (!Array.isArray(value) || value.length > MAX_MARKERS) return false;
  const ids = new Set<string>();
  for (const entry of value) {
    if (!isMarker(entry, duration) || ids.has(entry.id)) return false;
    ids.add(entry.id);
  }
  return true;
}

export function sortMarkers<T extends SongMarker>(markers: readonly T[]): T[] {
  return markers
    .slice()
    .sort((a, b) => a.seconds - b.seconds || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function markerHue(label: string): number {
  let h = 2166136261;
  for (const char of label.trim().toLowerCase()) {
    h = Math.imul(h ^ char.codePointAt(0)!, 16777619);
  }
  return (h >>> 0) % 360;
}

export function markerDragSeconds(
  seconds: number,
  dx: number,
  width: number,
  span: number,
  duration: number,
): number {
  if (!(width > 0)) return seconds;
  return Math.max(0, Math.min(duration, seconds + (dx / width) * span));
}

export function adjacentMarker(
  markers: readonly SongMarker[],
  position: number,
  direction: 1 | -1,
): SongMarker | null {
  const sorted = sortMarkers(markers);
  if (direction === 1) return sorted.find((marker) => marker.seconds > position + ADJACENT_GAP_SECONDS) ?? null;
  const earlier = sorted.filter((marker) => marker.seconds < position - ADJACENT_GAP_SECONDS);
  return earlier.length > 0 ? earlier[earlier.length - 1] : null;
}

export function visibleMarkers(
  markers: readonly SongMarker[],
  preview: MarkerPreview | null,
  start: number,
  span: number,
): ShownMarker[] {
  return sortMarkers(markers)
    .map((marker) => ({ ...marker, shownSeconds: marker.id === preview?.id ? preview.seconds : marker.seconds }))
    .filter((marker) => marker.shownSeconds >= start && marker.shownSeconds <= start + span);
}

/** A fresh marker id: a random UUID where the platform has one, else time and a counter. */
export function newMarkerId(counter: number, crypto: { randomUUID?: () => string } | undefined = globalThis.crypto): string {
  return crypto?.randomUUID?.() ?? `marker-${Date.now()}-${counter}`;
}

/**
 * The list with the marker saved (replacing one of the same id), its label trimmed; none
 * when the label is blank or too long or the time is not inside the song.
 */
export function saveMarker(
  markers: readonly SongMarker[],
  marker: SongMarker,
  duration: number,
): SongMarker[] | null {
  const label = marker.label.trim();
  const { seconds } = marker;
  if (label === '' || label.length > MAX_MARKER_LABEL) return null;
  if (!Number.isFinite(seconds) || seconds < 0 || seconds > duration) return null;
  return sortMarkers([...markers.filter((entry) => entry.id !== marker.id), { ...marker, label }]);
}

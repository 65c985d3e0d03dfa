// The texts the screens show for pitches, times, rates, channel counts and ratios.
export { hzToMidi } from '../domain/pitch';
export { firstFrameAtOrAfter, mergedNoteId, splitPartIds } from '../domain/noteEdits';

const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const BLACK_KEYS = new Set([1, 3, 6, 8, 10]);

// Halves round upward (59.5 is C4), the same rounding as the page's note measurement.
const nearest = (midi: number) => Math.floor(midi + 0.5);
const pitchClass = (n: number) => ((n % 12) + 12) % 12;

export function noteName(midi: number): string {
  const n = nearest(midi);
  return `${NOTE_NAMES[pitchClass(n)]}${Math.floor(n / 12) - 1}`;
}

export function isBlackKey(midi: number): boolean {
  return BLACK_KEYS.has(pitchClass(nearest(midi)));
}

export function centsOffset(midi: number): number {
  return Math.round((midi - nearest(midi)) * 100);
}

export function formatCents(cents: number): string {
  if (cents === 0) return '\u00b10\u00a2';
  return `${cents > 0 ? '+' : '\u2212'}${Math.abs(cents)}\u00a2`;
}

const pad = (value: number, width: number) => String(value).padStart(width, '0');

export function formatClock(seconds: number | null | undefined, millis = true): string {
  if (seconds == null || !Number.isFinite(seconds)) return millis ? '--:--.---' : '--:--';
  const ms = Math.round(Math.max(0, seconds) * 1000);
  const minutes = Math.floor(ms / 60_000);
  const secs = Math.floor((ms % 60_000) / 1000);
  const clock = `${pad(minutes, 2)}:${pad(secs, 2)}`;
  return millis ? `${clock}.${pad(ms % 1000, 3)}` : clock;
}

export function formatDuration(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  // One decimal with halves rounded up; the tenths are counted as integers so that 9.25
  // does not fall to 9.2 through its binary representation.
  const rest = Math.floor(Math.round((seconds - minutes * 60) * 1000) / 100 + 0.5) / 10;
  const text = `${rest.toFixed(1)}s`;
  return minutes > 0 ? `${minutes}m ${text}` : text;
}

export function formatSampleRate(hz: number): string {
  const khz = hz / 1000;
  return `${Number.isInteger(khz) ? khz.toFixed(0) : khz.toFixed(1)} kHz`;
}

export function formatChannels(n: number): string {
  if (n === 1) return 'Mono';
  if (n === 2) return 'Stereo';
  return `${n} ch`;
}

export function formatPercent(ratio: number): string {
  return `${Math.round(ratio * 100)}%`;
}

export function unmutedOnly<T extends { mute?: boolean }>(items: readonly T[]): T[] {
  return items.filter((item) => !item.mute);
}

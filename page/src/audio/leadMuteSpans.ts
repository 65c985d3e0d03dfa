// The spans of song time in which the lead is muted because it does not sing in that song
// section, and how they are applied to the lead's audio and its waveform. A note that is
// sung keeps its breath before and its release after it even where these reach into a
// muted section; the live mix applies the same spans per sample (muteSpanGain).
import { sectionAt, SONG_START } from '../domain/songSections';
import type { WaveformPeak } from '../roll/audioBuffers';
import { gainInSpan, MUTE_RAMP_SECONDS } from './leadMute';

export interface TimeSpan {
  start: number;
  end: number;
}

export const DEFAULT_SONG_END = 86_400;
const LEAD_IN_SECONDS = 0.45;
const TAIL_SECONDS = 0.25;
const SHORTEST_SPAN_SECONDS = 0.03;

interface TimedNote {
  startSeconds: number;
  endSeconds: number;
}

/** Sorted, without empty spans, overlapping and touching ones joined. */
function mergeSpans(spans: readonly TimeSpan[]): TimeSpan[] {
  const merged: TimeSpan[] = [];
  for (const span of [...spans].filter((s) => s.end > s.start).sort((a, b) => a.start - b.start)) {
    const last = merged[merged.length - 1];
    if (last && span.start <= last.end) last.end = Math.max(last.end, span.end);
    else merged.push({ ...span });
  }
  return merged;
}

/** Both lists merged; the parts of spans that no cut covers. */
function subtractSpans(spans: readonly TimeSpan[], cuts: readonly TimeSpan[]): TimeSpan[] {
  const pieces: TimeSpan[] = [];
  for (const span of spans) {
    let start = span.start;
    for (const cut of cuts) {
      if (cut.end <= start || cut.start >= span.end) continue;
      if (cut.start > start) pieces.push({ start, end: cut.start });
      start = Math.max(start, cut.end);
    }
    if (start < span.end) pieces.push({ start, end: span.end });
  }
  return pieces;
}

function sectionSpans(markers: readonly { id: string; seconds: number }[], off: ReadonlySet<string>, songEnd: number): TimeSpan[] {
  const sorted = [...markers].sort((a, b) => a.seconds - b.seconds);
  const spans: TimeSpan[] = [];
  if (off.has(SONG_START)) spans.push({ start: 0, end: sorted[0]?.seconds ?? songEnd });
  sorted.forEach((marker, i) => {
    if (off.has(marker.id)) spans.push({ start: marker.seconds, end: sorted[i + 1]?.seconds ?? songEnd });
  });
  return spans;
}

export function leadMuteSpans(
  notes: readonly TimedNote[],
  markers: readonly { id: string; seconds: number }[],
  offSections: readonly string[],
  songEnd = DEFAULT_SONG_END,
): TimeSpan[] {
  if (offSections.length === 0) return [];
  const off = new Set(offSections);
  const sung = notes.filter((n) => n.endSeconds > n.startSeconds).sort((a, b) => a.startSeconds - b.startSeconds);
  const muted = sung.map((n) => off.has(sectionAt(markers, n.startSeconds)));

  const mute = sectionSpans(markers, off, songEnd);
  const keep: TimeSpan[] = [];
  sung.forEach((note, i) => {
    const previousEnd = i > 0 ? sung[i - 1].endSeconds : 0;
    const nextStart = i + 1 < sung.length ? sung[i + 1].startSeconds : songEnd;
    if (muted[i]) {
      mute.push(
        { start: note.startSeconds, end: note.endSeconds },
        { start: previousEnd, end: note.startSeconds },
        { start: note.endSeconds, end: nextStart },
      );
      return;
    }
    const halfGap = (gap: number) => Math.max(0, gap) / 2;
    const leadIn = i > 0 && muted[i - 1] ? Math.min(LEAD_IN_SECONDS, halfGap(note.startSeconds - previousEnd)) : LEAD_IN_SECONDS;
    const tail = i + 1 < sung.length && muted[i + 1] ? Math.min(TAIL_SECONDS, halfGap(nextStart - note.endSeconds)) : TAIL_SECONDS;
    keep.push({ start: note.startSeconds - leadIn, end: note.endSeconds + tail });
  });

  const clamped = mute.map((s) => ({ start: Math.max(0, s.start), end: Math.min(songEnd, s.end) }));
  return subtractSpans(mergeSpans(clamped), mergeSpans(keep)).filter((s) => s.end - s.start >= SHORTEST_SPAN_SECONDS);
}

/** The lead's gain at song time t under sorted, disjoint spans. */
export function leadMuteGain(spans: readonly TimeSpan[], t: number, fade = MUTE_RAMP_SECONDS): number {
  let low = 0;
  let high = spans.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (t < spans[mid].start) high = mid - 1;
    else if (t >= spans[mid].end) low = mid + 1;
    else return gainInSpan(t, spans[mid].start, spans[mid].end, fade);
  }
  return 1;
}

/** A muted copy of the lead's channels, for the export. */
export function applyLeadMute(channels: readonly Float32Array[], sampleRate: number, spans: readonly TimeSpan[]): Float32Array[] {
  return channels.map((channel) => {
    const copy = channel.slice();
    for (const span of spans) {
      const first = Math.max(0, Math.floor(span.start * sampleRate));
      const end = Math.min(copy.length, Math.ceil(span.end * sampleRate));
      for (let frame = first; frame < end; frame += 1) copy[frame] *= leadMuteGain([span], frame / sampleRate);
    }
    return copy;
  });
}

const PEAK_PROBES = [0.1, 0.3, 0.5, 0.7, 0.9];

/** The lead's waveform as it will be heard: buckets inside muted spans shrink. */
export function muteWaveformPeaks(peaks: readonly WaveformPeak[], durationSeconds: number, spans: readonly TimeSpan[]): readonly WaveformPeak[] {
  if (spans.length === 0 || peaks.length === 0 || !(durationSeconds > 0)) return peaks;
  const width = durationSeconds / peaks.length;
  return peaks.map((peak, i) => {
    const start = i * width;
    const end = start + width;
    if (!spans.some((s) => s.start < end && s.end > start)) return peak;
    const gain = Math.max(...PEAK_PROBES.map((p) => leadMuteGain(spans, start + p * width)));
    return gain < 1 ? { min: peak.min * gain, max: peak.max * gain } : peak;
  });
}

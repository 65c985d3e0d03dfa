// Where a harmony voice is heard: the song sections it sings in, the phrases of an imported
// file, and the gate that silences the rest with short raised-cosine fades so no edge clicks.
import type { SongMarker } from '../domain/session';
import { sectionAt, SONG_START } from '../domain/songSections';

/** A span of song time in seconds. */
export interface HarmonySpan {
  start: number;
  end: number;
}

type Marker = Pick<SongMarker, 'id' | 'seconds'>;

const EARLY_START_SECONDS = 0.15;
const ACTIVITY_BLOCK_SECONDS = 0.01;
const ACTIVITY_PEAK = 0.001;
const ACTIVITY_GAP_SECONDS = 0.08;
const PHRASE_PADDING_SECONDS = 0.03;
export const GATE_FADE_SECONDS = 0.015;

/** The spans a generated voice sings in; none when it sings everywhere, [] when nowhere. */
export function singingSpans(markers: readonly Marker[], offSections: readonly string[], durationSeconds: number): HarmonySpan[] | null {
  if (offSections.length === 0) return null;
  const off = new Set(offSections);
  const spans: HarmonySpan[] = [];
  let current = { id: SONG_START, start: 0 };
  const close = (end: number) => {
    if (end <= current.start || off.has(current.id)) return;
    const last = spans[spans.length - 1];
    if (last && last.end === current.start) last.end = end;
    else spans.push({ start: current.start, end });
  };
  const ordered = markers.filter((m) => Number.isFinite(m.seconds) && m.seconds <= durationSeconds).sort((a, b) => a.seconds - b.seconds);
  for (const marker of ordered) {
    const start = Math.max(0, marker.seconds);
    close(start);
    current = { id: marker.id, start };
  }
  close(durationSeconds);
  if (spans.length === 1 && spans[0].start === 0 && spans[0].end === durationSeconds) return null;
  return spans;
}

/** The stretches of mono audio above a small peak, quiet gaps under 80 ms bridged. */
export function activitySpans(samples: Float32Array, sampleRate: number): HarmonySpan[] {
  const block = Math.max(1, Math.round(ACTIVITY_BLOCK_SECONDS * sampleRate));
  const gap = ACTIVITY_GAP_SECONDS * sampleRate;
  const spans: HarmonySpan[] = [];
  let open: { start: number; end: number } | null = null;
  for (let first = 0; first < samples.length; first += block) {
    const end = Math.min(samples.length, first + block);
    let peak = 0;
    for (let i = first; i < end; i += 1) peak = Math.max(peak, Math.abs(samples[i]));
    if (peak > ACTIVITY_PEAK) {
      if (open) open.end = end;
      else open = { start: first, end };
    } else if (open && first - open.end >= gap) {
      spans.push({ start: open.start / sampleRate, end: open.end / sampleRate });
      open = null;
    }
  }
  if (open) spans.push({ start: open.start / sampleRate, end: open.end / sampleRate });
  return spans;
}

/** The spans an imported voice sings in: its padded phrases, cut where a silent section begins. */
export function importedSingingSpans(
  phrases: readonly HarmonySpan[],
  markers: readonly Marker[],
  offSections: readonly string[],
  durationSeconds: number,
): HarmonySpan[] | null {
  if (offSections.length === 0) return null;
  const off = new Set(offSections);
  const times = markers.map((m) => m.seconds).sort((a, b) => a - b);
  const kept: HarmonySpan[] = [];
  for (const phrase of phrases) {
    const paddedEnd = Math.min(durationSeconds, phrase.end + PHRASE_PADDING_SECONDS);
    const cuts = [...times.filter((t) => t > phrase.start + EARLY_START_SECONDS && t < paddedEnd), paddedEnd];
    let pieceStart = Math.max(0, phrase.start - PHRASE_PADDING_SECONDS);
    for (const cut of cuts) {
      if (!off.has(sectionAt(markers, Math.max(pieceStart, phrase.start)))) {
        const last = kept[kept.length - 1];
        if (last && last.end >= pieceStart) last.end = Math.max(last.end, cut);
        else kept.push({ start: pieceStart, end: cut });
      }
      pieceStart = cut;
    }
  }
  return kept;
}

/** A span in samples with the length of its fades at both edges. */
export interface GateBound {
  first: number;
  end: number;
  ramp: number;
}

/** The gate's gain at sample i: the largest of the spans that hold it, as a stored gain. */
function gateGain(i: number, bounds: readonly GateBound[]): number {
  let gain = 0;
  for (const { first, end, ramp } of bounds) {
    if (i < first || i >= end) continue;
    const d = Math.min(i - first, end - 1 - i);
    if (d >= ramp) return 1;
    gain = Math.max(gain, 0.5 - 0.5 * Math.cos((Math.PI * (d + 0.5)) / ramp));
  }
  return Math.fround(gain);
}

/** The spans as sample ranges within `length` samples, empty ones left out. */
export function gateBounds(length: number, sampleRate: number, spans: readonly HarmonySpan[], fade = GATE_FADE_SECONDS): GateBound[] {
  const fadeSamples = Math.max(1, Math.round(fade * sampleRate));
  const bounds: GateBound[] = [];
  for (const span of spans) {
    const first = Math.max(0, Math.round(span.start * sampleRate));
    const end = Math.min(length, Math.round(span.end * sampleRate));
    if (end > first) bounds.push({ first, end, ramp: Math.min(fadeSamples, Math.floor((end - first) / 2)) });
  }
  return bounds;
}

/**
 * New channels silent outside the spans, with raised-cosine ramps at every span edge. Three
 * minutes of eight voices are gated in one go: the inside of a span is copied as it is and
 * only the ramps are computed, with no gain array as long as the audio.
 */
export function gateSamples(channels: readonly Float32Array[], sampleRate: number, spans: readonly HarmonySpan[], fade = GATE_FADE_SECONDS): Float32Array[] {
  const length = channels[0]?.length ?? 0;
  return channels.map((channel) => gateInto(new Float32Array(length), channel, sampleRate, spans, fade));
}

/**
 * Gates one channel into `out`, as long as the result, and gives `out`. `out` is either
 * silent or, with `holds`, already a copy of the channel: then only what the gate changes is
 * written, which spares a pass over memory the page has not touched yet.
 */
export function gateInto(out: Float32Array, channel: Float32Array, sampleRate: number, spans: readonly HarmonySpan[], fade = GATE_FADE_SECONDS, holds = false): Float32Array {
  const bounds = gateBounds(out.length, sampleRate, spans, fade);
  if (holds) silenceOutside(out, bounds);
  else for (const { first, end, ramp } of bounds) out.set(channel.subarray(first + ramp, end - ramp), first + ramp);
  for (const { first, end, ramp } of bounds) {
    for (let d = 0; d < ramp; d += 1) {
      out[first + d] = channel[first + d] * gateGain(first + d, bounds);
      out[end - 1 - d] = channel[end - 1 - d] * gateGain(end - 1 - d, bounds);
    }
  }
  return out;
}

function silenceOutside(out: Float32Array, bounds: readonly GateBound[]): void {
  let heard = 0;
  for (const { first, end } of [...bounds].sort((a, b) => a.first - b.first)) {
    if (first > heard) out.fill(0, heard, first);
    heard = Math.max(heard, end);
  }
  out.fill(0, heard);
}

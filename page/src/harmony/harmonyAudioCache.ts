// Each voice's gated, playable audio, kept until what is heard would change: a re-render
// that differs only where the voice is silent keeps the buffer and peaks the mix already has.
import { bucketStart, rangePeak, waveformPeaks, type WaveformPeak } from '../roll/audioBuffers';
import { gateBounds, gateInto, type GateBound, type HarmonySpan } from './harmonySpans';
import { audioBufferOf, type MakeBuffer, type PreparedAudio } from './voiceBuffers';

export interface VoiceAudio {
  samples: Float32Array;
  buffer: AudioBuffer;
  peak: number;
  peaks: WaveformPeak[];
}

interface Entry {
  scope: string;
  raw: Float32Array;
  sampleRate: number;
  spans: string;
  audio: VoiceAudio;
}

/** Whether two raws sound alike where the spans let them be heard (everywhere without spans). */
export function sameWhereHeard(a: Float32Array, b: Float32Array, sampleRate: number, spans: readonly HarmonySpan[] | null, marginSeconds = 0): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  const ranges = spans ?? [{ start: 0, end: a.length / sampleRate }];
  for (const span of ranges) {
    const first = Math.max(0, Math.round((span.start - marginSeconds) * sampleRate));
    const end = Math.min(a.length, Math.round((span.end + marginSeconds) * sampleRate));
    for (let i = first; i < end; i += 1) if (a[i] !== b[i]) return false;
  }
  return true;
}

/** The largest absolute sample, read off the peaks rather than a further pass over the audio. */
function peakOf(peaks: readonly WaveformPeak[]): number {
  let peak = 0;
  for (const { min, max } of peaks) peak = Math.max(peak, -min, max);
  return peak;
}

/**
 * The peaks of gated audio from those of its raw: a bucket well inside a span keeps the raw's,
 * one outside every span is silent, and only those the gate's edges cross are read again.
 */
function gatedPeaks(gated: Float32Array, rawPeaks: readonly WaveformPeak[], bounds: readonly GateBound[]): WaveformPeak[] {
  const n = rawPeaks.length;
  const length = gated.length;
  return rawPeaks.map((rawPeak, r) => {
    const first = bucketStart(r, n, length);
    const end = bucketStart(r + 1, n, length);
    if (bounds.some((b) => b.first + b.ramp <= first && end <= b.end - b.ramp)) return rawPeak;
    if (bounds.every((b) => end <= b.first || first >= b.end)) return { min: 0, max: 0 };
    return rangePeak(gated, first, end);
  });
}

export class HarmonyAudioCache {
  private readonly entries = new Map<string, Entry>();
  constructor(private readonly makeBuffer: MakeBuffer = audioBufferOf) {}

  /**
   * The voice's gated audio. A prepared buffer that holds this very raw at this rate is taken
   * out of `prepared` and gated in place; without one the voice is gated into a new buffer.
   */
  get(voiceId: string, scope: string, raw: Float32Array, sampleRate: number, spans: readonly HarmonySpan[] | null, prepared: PreparedAudio[] = []): VoiceAudio {
    const spansText = JSON.stringify(spans);
    const entry = this.entries.get(voiceId);
    const usable = prepared.findIndex((candidate) => candidate.samples === raw && candidate.buffer.sampleRate === sampleRate);
    // Each voice takes its copy, even one that keeps its audio: nothing holds an unused copy.
    const copy = usable >= 0 ? prepared.splice(usable, 1)[0] : undefined;
    if (entry && entry.scope === scope && entry.sampleRate === sampleRate && entry.spans === spansText && sameWhereHeard(entry.raw, raw, sampleRate, spans)) {
      entry.raw = raw;
      return entry.audio;
    }
    const audio = copy ? this.gateInPlace(raw, sampleRate, spans, copy) : this.gateAnew(raw, sampleRate, spans);
    this.entries.set(voiceId, { scope, raw, sampleRate, spans: spansText, audio });
    return audio;
  }

  retain(voiceIds: Iterable<string>): void {
    const kept = new Set(voiceIds);
    for (const id of [...this.entries.keys()]) if (!kept.has(id)) this.entries.delete(id);
  }

  private gateInPlace(raw: Float32Array, sampleRate: number, spans: readonly HarmonySpan[] | null, prepared: PreparedAudio): VoiceAudio {
    const samples = prepared.buffer.getChannelData(0).subarray(0, raw.length);
    if (spans) gateInto(samples, raw, sampleRate, spans, undefined, true);
    const peaks = spans ? gatedPeaks(samples, prepared.peaks, gateBounds(raw.length, sampleRate, spans)) : prepared.peaks;
    return { samples, buffer: prepared.buffer, peak: peakOf(peaks), peaks };
  }

  private gateAnew(raw: Float32Array, sampleRate: number, spans: readonly HarmonySpan[] | null): VoiceAudio {
    // The voice is gated straight into the buffer the mix plays, and its samples are that
    // buffer's: a second fresh array as long as the song costs as much as the gate itself.
    const buffer = this.makeBuffer(raw.length, sampleRate);
    const samples = buffer.getChannelData(0).subarray(0, raw.length);
    if (spans) gateInto(samples, raw, sampleRate, spans);
    else samples.set(raw);
    const peaks = waveformPeaks(samples);
    return { samples, buffer, peak: peakOf(peaks), peaks };
  }
}

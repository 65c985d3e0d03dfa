// Each voice's gated, playable audio, kept until what is heard would change: a re-render
// that differs only where the voice is silent keeps the buffer and peaks the mix already has.
import { waveformPeaks, type WaveformPeak } from '../roll/audioBuffers';
import { gateInto, type HarmonySpan } from './harmonySpans';

export interface VoiceAudio {
  samples: Float32Array;
  buffer: AudioBuffer;
  peak: number;
  peaks: WaveformPeak[];
}

/** A silent one-channel buffer of at least one frame. */
export type MakeBuffer = (length: number, sampleRate: number) => AudioBuffer;

interface Entry {
  scope: string;
  raw: Float32Array;
  sampleRate: number;
  spans: string;
  audio: VoiceAudio;
}

export const audioBufferOf: MakeBuffer = (length, sampleRate) => new AudioBuffer({ numberOfChannels: 1, length: Math.max(1, length), sampleRate });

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

export class HarmonyAudioCache {
  private readonly entries = new Map<string, Entry>();

  constructor(private readonly makeBuffer: MakeBuffer = audioBufferOf) {}

  get(voiceId: string, scope: string, raw: Float32Array, sampleRate: number, spans: readonly HarmonySpan[] | null): VoiceAudio {
    const spansText = JSON.stringify(spans);
    const entry = this.entries.get(voiceId);
    if (entry && entry.scope === scope && entry.sampleRate === sampleRate && entry.spans === spansText && sameWhereHeard(entry.raw, raw, sampleRate, spans)) {
      entry.raw = raw;
      return entry.audio;
    }
    // The voice is gated straight into the buffer the mix plays, and its samples are that
    // buffer's: a second fresh array as long as the song costs as much as the gate itself.
    const buffer = this.makeBuffer(raw.length, sampleRate);
    const samples = buffer.getChannelData(0).subarray(0, raw.length);
    if (spans) gateInto(samples, raw, sampleRate, spans);
    else samples.set(raw);
    const peaks = waveformPeaks(samples);
    const audio = { samples, buffer, peak: peakOf(peaks), peaks };
    this.entries.set(voiceId, { scope, raw, sampleRate, spans: spansText, audio });
    return audio;
  }

  retain(voiceIds: Iterable<string>): void {
    const kept = new Set(voiceIds);
    for (const id of [...this.entries.keys()]) if (!kept.has(id)) this.entries.delete(id);
  }
}

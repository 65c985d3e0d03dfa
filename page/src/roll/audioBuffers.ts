// Pure helpers over decoded audio: waveform overviews, placing one recording against another,
// gain and padding for offline mixes, and loop slices. Nothing here keeps state or reaches
// the core, so the mix, the export and the piano roll share them.

/** The part of a decoded audio buffer these helpers read (planar float channels). */
export interface DecodedAudio {
  readonly numberOfChannels: number;
  readonly length: number;
  readonly sampleRate: number;
  readonly duration: number;
  getChannelData(channel: number): Float32Array;
}

export interface AudioBufferMaker {
  createBuffer(channels: number, length: number, sampleRate: number): DecodedAudio;
}

export interface WaveformPeak {
  min: number;
  max: number;
}

export interface CopyPlan {
  sourceStart: number;
  destinationStart: number;
  count: number;
}

export interface BackingWaveform {
  assetId: string;
  /** The very buffer the instrumental was decoded from: reuse is decided by identity. */
  bytes: ArrayBuffer;
  durationSeconds: number;
  peaks: WaveformPeak[];
}

export interface ShownBackingWaveform {
  peaks: WaveformPeak[];
  durationSeconds: number;
  offsetSeconds: number;
}

export interface TimeRange {
  startSeconds: number;
  endSeconds: number;
}

type Samples = ArrayLike<number>;

export const DEFAULT_PEAK_BUCKETS = 1200;
export const MAX_PEAK_BUCKETS = 2400;
const MAX_LOOP_FADE_SECONDS = 0.002;

export function audioChannels(buffer: DecodedAudio): Float32Array[] {
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
}

/** Buckets for `length` samples: as many as asked within 1..2400, never more than samples.
 * Bucket r of n spans samples floor(r × length / n) up to floor((r + 1) × length / n). */
export function peakBucketCount(length: number, buckets: number): number {
  const wanted = Math.floor(buckets) || 1;
  return Math.min(length, Math.max(1, Math.min(MAX_PEAK_BUCKETS, wanted)));
}

/** Where bucket r of n over `length` samples starts (and bucket r − 1 ends). */
export const bucketStart = (r: number, n: number, length: number) => Math.floor((r * length) / n);

/** The peak of samples first..end − 1, a value that is not finite counted as silence. */
export function rangePeak(samples: Samples, first: number, end: number): WaveformPeak {
  let min = 0;
  let max = 0;
  for (let i = first; i < end; i += 1) {
    const value = Number.isFinite(samples[i]) ? samples[i] : 0;
    if (value < min) min = value;
    if (value > max) max = value;
  }
  return { min, max };
}

export function waveformPeaks(samples: Samples, buckets = DEFAULT_PEAK_BUCKETS): WaveformPeak[] {
  const length = samples.length;
  if (length === 0) return [];
  const n = peakBucketCount(length, buckets);
  const peaks: WaveformPeak[] = [];
  for (let r = 0; r < n; r += 1) peaks.push(rangePeak(samples, bucketStart(r, n, length), bucketStart(r + 1, n, length)));
  return peaks;
}

export function mergedWaveformPeaks(channels: readonly Samples[], buckets = DEFAULT_PEAK_BUCKETS): WaveformPeak[] {
  const lists = channels.map((channel) => waveformPeaks(channel, buckets));
  const count = Math.max(0, ...lists.map((list) => list.length));
  return Array.from({ length: count }, (_, t) => ({
    min: Math.min(0, ...lists.map((list) => list[t]?.min ?? 0)),
    max: Math.max(0, ...lists.map((list) => list[t]?.max ?? 0)),
  }));
}

export function offsetCopyPlan(
  sourceLength: number,
  destinationLength: number,
  sampleRate: number,
  offsetSeconds: number,
): CopyPlan {
  const i = Math.round(offsetSeconds * sampleRate);
  const sourceStart = Math.max(0, -i);
  const destinationStart = Math.max(0, i);
  const count = Math.max(0, Math.min(sourceLength - sourceStart, destinationLength - destinationStart));
  return { sourceStart, destinationStart, count };
}

/** The source laid against the reference: cut or padded to its length; not resampled. */
export function offsetCopy(
  context: AudioBufferMaker,
  source: DecodedAudio,
  reference: DecodedAudio,
  offsetSeconds: number,
): DecodedAudio {
  const result = context.createBuffer(source.numberOfChannels, reference.length, reference.sampleRate);
  const plan = offsetCopyPlan(source.length, reference.length, reference.sampleRate, offsetSeconds);
  if (plan.count > 0) {
    for (let c = 0; c < source.numberOfChannels; c += 1) {
      const from = source.getChannelData(c).subarray(plan.sourceStart, plan.sourceStart + plan.count);
      result.getChannelData(c).set(from, plan.destinationStart);
    }
  }
  return result;
}

export function peakLevel(buffer: DecodedAudio): number {
  let peak = 0;
  for (const channel of audioChannels(buffer)) {
    for (let i = 0; i < channel.length; i += 1) peak = Math.max(peak, Math.abs(channel[i]));
  }
  return peak;
}

export function gainAndPad(channels: readonly Samples[], gain: number, length: number): Float32Array[] {
  return channels.map((channel) => {
    const out = new Float32Array(length);
    const count = Math.min(length, channel.length);
    for (let i = 0; i < count; i += 1) out[i] = channel[i] * gain;
    return out;
  });
}

/** Adds the source times gain into the target, channel by channel over the shorter length; a
 * source with fewer channels feeds the rest from its last (a mono result heard on both sides). */
export function addScaled(target: readonly Float32Array[], source: readonly Samples[], gain: number): void {
  target.forEach((channel, side) => {
    const from = source[Math.min(side, source.length - 1)];
    const end = Math.min(channel.length, from.length);
    for (let i = 0; i < end; i += 1) channel[i] += from[i] * gain;
  });
}

export function sliceToRange(
  channels: readonly Float32Array[],
  sampleRate: number,
  range: TimeRange | null | undefined,
): Float32Array[] {
  if (!range) return channels.slice();
  return channels.map((channel) => {
    const start = Math.max(0, Math.round(range.startSeconds * sampleRate));
    const end = Math.min(channel.length, Math.round(range.endSeconds * sampleRate));
    return channel.slice(start, Math.max(start, end));
  });
}

export function backingWaveform(assetId: string, bytes: ArrayBuffer, decoded: DecodedAudio): BackingWaveform {
  return {
    assetId,
    bytes,
    durationSeconds: decoded.duration,
    peaks: mergedWaveformPeaks(audioChannels(decoded), DEFAULT_PEAK_BUCKETS),
  };
}

export function reuseBackingWaveform(
  record: BackingWaveform | null | undefined,
  assetId: string | null | undefined,
  bytes: ArrayBuffer | null | undefined,
  offsetSeconds: number,
): ShownBackingWaveform | null {
  if (!record || !assetId || !bytes || record.assetId !== assetId || record.bytes !== bytes) return null;
  return { peaks: record.peaks, durationSeconds: record.durationSeconds, offsetSeconds };
}

/** A loop's audio with raised-cosine edges, so the seam between repeats does not click. */
export function loopSlice(samples: Samples, sampleRate: number, range: TimeRange): Float32Array {
  const r = range.endSeconds - range.startSeconds;
  // The tolerance keeps 0.51 − 0.5 s at 48 kHz at 480 samples rather than 481.
  const out = new Float32Array(Math.max(0, Math.ceil(r * sampleRate - 1e-6)));
  const fade = Math.min(MAX_LOOP_FADE_SECONDS, r / 8);
  const at = (i: number) => (i >= 0 && i < samples.length ? samples[i] : 0);
  for (let s = 0; s < out.length; s += 1) {
    const t = s / sampleRate;
    const position = (range.startSeconds + t) * sampleRate;
    const i = Math.floor(position);
    const value = at(i) + (at(i + 1) - at(i)) * (position - i);
    const d = Math.min(t, Math.max(0, r - 1 / sampleRate - t));
    const g = Math.max(0, Math.min(1, d / fade));
    out[s] = value * (0.5 - 0.5 * Math.cos(Math.PI * g));
  }
  return out;
}

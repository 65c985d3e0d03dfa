// A voice's answer made playable without long tasks. A float WAV at the lead's rate is read
// in place, and the buffer the mix will play is filled from it a slice at a time with its
// waveform peaks: the first touch of a song-long array costs far more than copying into it,
// so it is spread over tasks here rather than paid at once when the voice is gated.
import { readWavHeader } from '../domain/wavHeader';
import { bucketStart, DEFAULT_PEAK_BUCKETS, peakBucketCount, rangePeak, type WaveformPeak } from '../roll/audioBuffers';

/** A silent one-channel buffer of at least one frame. */
export type MakeBuffer = (length: number, sampleRate: number) => AudioBuffer;

export const audioBufferOf: MakeBuffer = (length, sampleRate) => new AudioBuffer({ numberOfChannels: 1, length: Math.max(1, length), sampleRate });

/** A new buffer holding `samples` as they are, and their waveform peaks. */
export interface PreparedAudio {
  samples: Float32Array;
  buffer: AudioBuffer;
  peaks: WaveformPeak[];
}

/** A quarter megabyte: first touching half a megabyte took up to 60 ms in the webview under load. */
const SLICE_SAMPLES = 1 << 16;

/** A new task at once: nested timeouts would wait 4 ms each, and a voice takes 120 slices. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The samples of a mono 32-bit float WAV at `sampleRate`, read in place; null for any other. */
export function floatWavSamples(bytes: ArrayBuffer, sampleRate: number): Float32Array | null {
  const header = readWavHeader(bytes);
  if (header.kind !== 'header' || !header.float || header.bitsPerSample !== 32 || header.channels !== 1) return null;
  if (header.sampleRateHz !== sampleRate || header.dataOffset % 4 !== 0) return null;
  const length = Math.min(header.sampleCount, Math.floor((bytes.byteLength - header.dataOffset) / 4));
  return new Float32Array(bytes, header.dataOffset, length);
}

/**
 * Copies the samples into `copies` new buffers, one for each voice that sings them, and
 * reads their peaks once, yielding between slices.
 */
export async function prepareAudio(samples: Float32Array, sampleRate: number, makeBuffer: MakeBuffer, copies = 1): Promise<PreparedAudio[]> {
  const channels = Array.from({ length: copies }, () => makeBuffer(samples.length, sampleRate));
  const peaks: WaveformPeak[] = [];
  const length = samples.length;
  const n = length === 0 || copies === 0 ? 0 : peakBucketCount(length, DEFAULT_PEAK_BUCKETS);
  const bucketsPerSlice = Math.max(1, Math.floor((SLICE_SAMPLES * n) / Math.max(1, length * channels.length)));
  for (let r = 0; r < n; r += bucketsPerSlice) {
    const last = Math.min(n, r + bucketsPerSlice);
    const [first, end] = [bucketStart(r, n, length), bucketStart(last, n, length)];
    for (const buffer of channels) buffer.getChannelData(0).set(samples.subarray(first, end), first);
    for (let b = r; b < last; b += 1) peaks.push(rangePeak(samples, bucketStart(b, n, length), bucketStart(b + 1, n, length)));
    if (last < n) await nextTask();
  }
  return channels.map((buffer) => ({ samples, buffer, peaks }));
}

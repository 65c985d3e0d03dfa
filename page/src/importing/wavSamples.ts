// A WAV's waveform read straight from its bytes: decoding a long WAV through the audio
// interface costs seconds and a float copy of every channel, and its samples are already here.
import type { WavHeader } from '../domain/wavHeader';
import { peakBucketCount, waveformPeaks, type WaveformPeak } from '../roll/audioBuffers';

type SampleReader = (view: DataView, at: number) => number;

function sampleReader({ bitsPerSample, float }: WavHeader): SampleReader | null {
  // A float that is not a number is silence here, as in every other waveform.
  const finite = (value: number) => (Number.isFinite(value) ? value : 0);
  if (float) {
    if (bitsPerSample === 32) return (view, at) => finite(view.getFloat32(at, true));
    return bitsPerSample === 64 ? (view, at) => finite(view.getFloat64(at, true)) : null;
  }
  switch (bitsPerSample) {
    case 8:
      return (view, at) => (view.getUint8(at) - 128) / 128;
    case 16:
      return (view, at) => view.getInt16(at, true) / 32768;
    case 24:
      return (view, at) => (view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16)) / 8388608;
    case 32:
      return (view, at) => view.getInt32(at, true) / 2147483648;
    default:
      return null;
  }
}

/** A preview's audio, decoded or read from the WAV's bytes. */
export interface PreviewSamples {
  sampleRate: number;
  numberOfChannels: number;
  /** Frames present in the bytes: never more than the header announces. */
  length: number;
  /** The channel's waveform peaks, its samples taken as floats in −1..1. */
  peaks: (channel: number, buckets: number) => WaveformPeak[];
}

export const decodedSamples = (buffer: AudioBuffer): PreviewSamples => ({
  sampleRate: buffer.sampleRate,
  numberOfChannels: buffer.numberOfChannels,
  length: buffer.length,
  peaks: (channel, buckets) => waveformPeaks(buffer.getChannelData(channel), buckets),
});

/** The samples of a WAV of an encoding read here, or null when the decoder must read it. */
export function wavSamples(bytes: ArrayBuffer, header: WavHeader): PreviewSamples | null {
  const read = sampleReader(header);
  const width = Math.ceil(header.bitsPerSample / 8);
  const stride = width * header.channels;
  const length = Math.min(
    Math.floor(header.sampleCount / header.channels),
    Math.floor(Math.max(0, bytes.byteLength - header.dataOffset) / stride),
  );
  if (read === null || length === 0) return null;
  const view = new DataView(bytes, header.dataOffset, length * stride);
  return {
    sampleRate: header.sampleRateHz,
    numberOfChannels: header.channels,
    length,
    peaks: (channel, buckets) => {
      const n = peakBucketCount(length, buckets);
      const peaks: WaveformPeak[] = [];
      let at = channel * width;
      for (let r = 0; r < n; r += 1) {
        let min = 0;
        let max = 0;
        for (let i = Math.floor((r * length) / n), end = Math.floor(((r + 1) * length) / n); i < end; i += 1, at += stride) {
          const value = read(view, at);
          if (value < min) min = value;
          if (value > max) max = value;
        }
        peaks.push({ min, max });
      }
      return peaks;
    },
  };
}

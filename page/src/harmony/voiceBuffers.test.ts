import { describe, expect, it } from 'vitest';
import { encodeFloatWav } from '../backend/bodies';
import { writeWavHeader } from '../domain/wavHeader';
import { waveformPeaks } from '../roll/audioBuffers';
import { plainBuffer } from './testing/engineFixture';
import { floatWavSamples, prepareAudio } from './voiceBuffers';

const samples = Float32Array.from({ length: 100 }, (_, i) => Math.sin(i) * 0.5);
const floatWav = (channels: number, rate: number) =>
  encodeFloatWav(Array.from({ length: channels }, () => samples), rate).buffer as ArrayBuffer;

/** A 16-bit PCM WAV of the same length. */
function pcmWav(): ArrayBuffer {
  const bytes = new Uint8Array(44 + samples.length * 2);
  writeWavHeader(bytes, { channels: 1, sampleRateHz: 8000, bitsPerSample: 16, float: false }, samples.length * 2);
  return bytes.buffer;
}

/** The float WAV with a 2-byte chunk before its data, which leaves the samples unaligned. */
function unalignedWav(): ArrayBuffer {
  const wav = new Uint8Array(floatWav(1, 8000));
  const bytes = new Uint8Array(wav.length + 10);
  bytes.set(wav.subarray(0, 36));
  bytes.set([0x4a, 0x55, 0x4e, 0x4b, 2, 0, 0, 0, 0, 0], 36); // "JUNK", two bytes
  bytes.set(wav.subarray(36), 46);
  new DataView(bytes.buffer).setUint32(4, bytes.length - 8, true);
  return bytes.buffer;
}

describe('floatWavSamples', () => {
  it('reads a mono float WAV at the rate where its bytes are', () => {
    const bytes = floatWav(1, 8000);
    const read = floatWavSamples(bytes, 8000);
    expect(read?.buffer).toBe(bytes);
    expect(Array.from(read ?? [])).toEqual(Array.from(samples));
  });

  it.each([
    ['stereo', floatWav(2, 8000)],
    ['another rate', floatWav(1, 16000)],
    ['16-bit PCM', pcmWav()],
    ['samples off a 4-byte boundary', unalignedWav()],
    ['no WAV', new Uint8Array(64).buffer],
  ])('leaves %s to the decoder', (_name, bytes) => {
    expect(floatWavSamples(bytes, 8000)).toBeNull();
  });
});

describe('prepareAudio', () => {
  it('fills a buffer for each copy over many slices and reads the peaks once', async () => {
    const long = Float32Array.from({ length: 300_001 }, (_, i) => Math.sin(i * 0.001) * (i / 300_001));
    const prepared = await prepareAudio(long, 8000, plainBuffer, 2);
    expect(prepared).toHaveLength(2);
    expect(prepared[0].buffer).not.toBe(prepared[1].buffer);
    for (const { buffer, peaks, samples } of prepared) {
      expect(samples).toBe(long);
      // Sample by sample: a deep comparison of 300 000 numbers takes seconds.
      const channel = buffer.getChannelData(0);
      expect(channel.length === long.length && channel.every((value, i) => value === long[i])).toBe(true);
      expect(peaks).toEqual(waveformPeaks(long));
    }
  });
});

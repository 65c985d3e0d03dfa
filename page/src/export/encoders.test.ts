import { describe, expect, it } from 'vitest';
import { encodePcmWav, pcmSample, FULL_SCALE_16, FULL_SCALE_24 } from './encoders';
import { answerEncodeRequest } from './encodeJob';

const wavBytes = (values: number[], bits: 16 | 24, channels = 1) =>
  new Uint8Array(encodePcmWav(Array.from({ length: channels }, () => Float32Array.from(values)), 48000, bits));

describe('sample conversion', () => {
  it.each([
    ['0.5 at 16 bits', 0.5, FULL_SCALE_16, 16384],
    ['−0.5 at 16 bits', -0.5, FULL_SCALE_16, -16384],
    ['1.2 clamps', 1.2, FULL_SCALE_16, 32767],
    ['−1 is −32767, never −32768', -1, FULL_SCALE_16, -32767],
    ['a half rounds up', 0.5 / FULL_SCALE_16, FULL_SCALE_16, 1],
    ['a negative half rounds away from zero', -0.5 / FULL_SCALE_16, FULL_SCALE_16, -1],
    ['not a number is silence', Number.NaN, FULL_SCALE_16, 0],
    ['−infinity clamps', Number.NEGATIVE_INFINITY, FULL_SCALE_24, -8388607],
    ['1 at 24 bits', 1, FULL_SCALE_24, 8388607],
  ])('%s', (_, value, fullScale, expected) => {
    expect(pcmSample(value, fullScale)).toBe(expected);
  });
});

describe('encodePcmWav', () => {
  it('writes the header of a stereo 24-bit file', () => {
    const bytes = encodePcmWav([new Float32Array(3), new Float32Array(3)], 44100, 24);
    const view = new DataView(bytes);
    const text = (at: number) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect({
      riff: view.getUint32(4, true),
      fmtSize: view.getUint32(16, true),
      pcm: view.getUint16(20, true),
      channels: view.getUint16(22, true),
      rate: view.getUint32(24, true),
      byteRate: view.getUint32(28, true),
      blockAlign: view.getUint16(32, true),
      bits: view.getUint16(34, true),
      data: view.getUint32(40, true),
    }).toEqual({ riff: 36 + 18, fmtSize: 16, pcm: 1, channels: 2, rate: 44100, byteRate: 44100 * 6, blockAlign: 6, bits: 24, data: 18 });
  });

  it.each([
    ['0.5 at 16 bits', [0.5], 16, [0x00, 0x40]],
    ['−1 at 16 bits', [-1], 16, [0x01, 0x80]],
    ['1.0 at 24 bits', [1], 24, [0xff, 0xff, 0x7f]],
    ['−1.0 at 24 bits', [-1], 24, [0x01, 0x00, 0x80]],
  ] as const)('sample bytes: %s', (_, values, bits, expected) => {
    expect(Array.from(wavBytes([...values], bits).subarray(44))).toEqual(expected);
  });

  it('interleaves channel by channel inside each frame', () => {
    const bytes = new Uint8Array(encodePcmWav([Float32Array.of(0.5, 0), Float32Array.of(-0.5, 1)], 8000, 16));
    const view = new DataView(bytes.buffer, 44);
    expect([0, 2, 4, 6].map((at) => view.getInt16(at, true))).toEqual([16384, -16384, 0, 32767]);
  });

  it.each([
    ['no frames', [new Float32Array(0)], 44],
    ['no channels', [], 44],
    ['mono 16-bit blocks of 2', [new Float32Array(5)], 44 + 10],
    ['mono 24-bit blocks of 3', [new Float32Array(5)], 44 + 15],
  ] as const)('file length: %s', (name, channels, length) => {
    const bits = name.includes('24') ? 24 : 16;
    const bytes = encodePcmWav(channels as unknown as Float32Array[], 48000, bits);
    expect(bytes.byteLength).toBe(length);
    expect(new DataView(bytes).getUint16(32, true)).toBe(channels.length * (bits / 8));
  });
});

describe('the encoder job', () => {
  it('answers a WAV for a WAV key and an error text for a key outside the table', () => {
    const wav = answerEncodeRequest({ channels: [Float32Array.of(0.5)], sampleRate: 48000, format: 'wav16' });
    expect('bytes' in wav && wav.bytes.byteLength).toBe(46);
    const unknown = answerEncodeRequest({ channels: [], sampleRate: 48000, format: 'flac' as never });
    expect(unknown).toEqual({ error: 'Unknown export format: flac' });
  });
});

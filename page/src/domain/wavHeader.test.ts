import { describe, expect, it } from 'vitest';
import { readWavHeader, wavImportProblem } from './wavHeader';

// The sentences the user reads, written out: a changed text must fail here.
const BAD_ENCODING = 'Supported WAV encodings: 8/16/24/32-bit PCM or 32-bit float.';
const BAD_HEADER = 'The WAV header is damaged or uses an unsupported encoding.';
const BAD_LAYOUT = 'Use a mono or stereo WAV between 8 kHz and 96 kHz.';
const BAD_LENGTH = 'Use a non-empty recording up to 10 minutes and 30 million channel samples.';
const NOT_RIFF = 'This is not a supported RIFF/WAVE file. Use uncompressed PCM or 32-bit float WAV.';

interface Shape {
  channels?: number;
  rate?: number;
  bits?: number;
  tag?: number;
  extensible?: boolean;
  /** Bytes the data chunk announces; only a few are present, as a header is all that is read. */
  dataBytes?: number;
  blockAlign?: number;
  before?: 'none' | 'list' | 'data-first';
}

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const u16 = (v: number) => [v & 255, (v >> 8) & 255];
const u32 = (v: number) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255];

function wav(shape: Shape = {}): ArrayBuffer {
  const { channels = 1, rate = 44_100, bits = 16, tag = 1, extensible = false, before = 'none' } = shape;
  const dataBytes = shape.dataBytes ?? 8;
  const blockAlign = shape.blockAlign ?? channels * Math.ceil(bits / 8);
  const common = [...u16(channels), ...u32(rate), ...u32(rate * blockAlign), ...u16(blockAlign), ...u16(bits)];
  const fmt = extensible
    ? [
        ...ascii('fmt '), ...u32(40), ...u16(0xfffe), ...common, ...u16(22), ...u16(bits), ...u32(0),
        ...u16(tag), 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71,
      ]
    : [...ascii('fmt '), ...u32(16), ...u16(tag), ...common];
  const data = [...ascii('data'), ...u32(dataBytes), 0, 0, 0, 0];
  // An odd-sized chunk is padded to an even length.
  const list = [...ascii('LIST'), ...u32(3), 1, 2, 3, 0];
  const chunks = before === 'data-first' ? [...data, ...fmt] : [...(before === 'list' ? list : []), ...fmt, ...data];
  const bytes = [...ascii('RIFF'), ...u32(4 + chunks.length), ...ascii('WAVE'), ...chunks];
  return new Uint8Array(bytes).buffer;
}

describe('readWavHeader', () => {
  it.each([
    ['plain PCM', wav({ channels: 2, rate: 48_000, bits: 24, dataBytes: 600 }), { channels: 2, sampleRateHz: 48_000, bitsPerSample: 24, float: false, sampleCount: 200, dataOffset: 44 }],
    ['float', wav({ tag: 3, bits: 32, dataBytes: 400 }), { channels: 1, sampleRateHz: 44_100, bitsPerSample: 32, float: true, sampleCount: 100, dataOffset: 44 }],
    ['the extensible form', wav({ extensible: true, channels: 3, dataBytes: 600 }), { channels: 3, sampleRateHz: 44_100, bitsPerSample: 16, float: false, sampleCount: 300, dataOffset: 68 }],
    ['an odd-sized chunk before the format', wav({ before: 'list' }), { channels: 1, sampleRateHz: 44_100, bitsPerSample: 16, float: false, sampleCount: 4, dataOffset: 56 }],
  ])('reads %s', (_, bytes, header) => {
    expect(readWavHeader(bytes)).toEqual({ kind: 'header', ...header });
  });

  it.each([
    ['data before the format', wav({ before: 'data-first' })],
    ['a compressed format tag', wav({ tag: 2 })],
    ['a block size that disagrees', wav({ blockAlign: 3 })],
    ['no channels', wav({ channels: 0, blockAlign: 0 })],
    ['a cut-off format chunk', wav().slice(0, 30)],
  ])('calls %s damaged', (_, bytes) => {
    expect(readWavHeader(bytes)).toEqual({ kind: 'damaged' });
  });

  it('tells bytes without the RIFF and WAVE marks apart', () => {
    expect(readWavHeader(new Uint8Array([...ascii('ID3'), 4, 0, 0]).buffer)).toEqual({ kind: 'not-wav' });
    expect(readWavHeader(new ArrayBuffer(0))).toEqual({ kind: 'not-wav' });
  });
});

describe('wavImportProblem', () => {
  it.each([
    ['mono 16-bit', wav(), null],
    ['8 kHz and 96 kHz stereo', wav({ rate: 8_000, channels: 2 }), null],
    ['96 kHz', wav({ rate: 96_000 }), null],
    ['exactly ten minutes', wav({ dataBytes: 600 * 44_100 * 2 }), null],
    ['30 million samples at 96 kHz', wav({ rate: 96_000, dataBytes: 30_000_000 * 2 }), null],
    ['an MP3 named .wav', new Uint8Array([...ascii('ID3'), 4, 0, 0, 0, 0, 0, 0, 0, 0]).buffer, NOT_RIFF],
    ['a damaged header', wav({ tag: 2 }), BAD_HEADER],
    ['three channels', wav({ channels: 3 }), BAD_LAYOUT],
    ['7,999 Hz', wav({ rate: 7_999 }), BAD_LAYOUT],
    ['96,001 Hz', wav({ rate: 96_001 }), BAD_LAYOUT],
    ['12-bit PCM', wav({ bits: 12 }), BAD_ENCODING],
    ['64-bit float', wav({ tag: 3, bits: 64 }), BAD_ENCODING],
    ['no samples', wav({ dataBytes: 0 }), BAD_LENGTH],
    ['a sample past ten minutes', wav({ dataBytes: (600 * 44_100 + 1) * 2 }), BAD_LENGTH],
    ['one sample past 30 million', wav({ rate: 96_000, dataBytes: 30_000_001 * 2 }), BAD_LENGTH],
  ])('%s: %s', (_, bytes, problem) => {
    expect(wavImportProblem(bytes)).toBe(problem);
  });
});

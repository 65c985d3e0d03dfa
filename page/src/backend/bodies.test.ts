import { describe, expect, it } from 'vitest';
import { base64Utf8, encodeFloatWav, frameBody } from './bodies';

const le32 = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >>> 24) & 255];
const ten = Uint8Array.from({ length: 10 }, (_, i) => 100 + i);
const five = Uint8Array.from([1, 2, 3, 4, 5]);

describe('frameBody', () => {
  it.each([
    {
      name: 'an empty object and a 10-byte part make 20 bytes',
      value: {},
      parts: [ten] as Uint8Array[],
      bytes: [...le32(2), 0x7b, 0x7d, ...le32(10), ...ten],
    },
    {
      name: 'a second 5-byte part follows without a length field',
      value: {},
      parts: [ten, five],
      bytes: [...le32(2), 0x7b, 0x7d, ...le32(10), ...ten, 1, 2, 3, 4, 5],
    },
    {
      name: 'J counts UTF-8 bytes: "é" is two bytes',
      value: { n: 'é' },
      parts: [new Uint8Array(0)],
      // {"n":"é"} is 9 characters and 10 bytes
      bytes: [...le32(10), 0x7b, 0x22, 0x6e, 0x22, 0x3a, 0x22, 0xc3, 0xa9, 0x22, 0x7d, ...le32(0)],
    },
    {
      name: 'undefined members are left out, insertion order kept',
      value: { b: 1, a: undefined, c: 2 },
      parts: [five],
      bytes: [...le32(13), ...Array.from('{"b":1,"c":2}', (c) => c.charCodeAt(0)), ...le32(5), 1, 2, 3, 4, 5],
    },
  ])('$name', ({ value, parts, bytes }) => {
    const [first, second] = parts;
    expect(Array.from(frameBody(value, first, second))).toEqual(bytes);
  });

  it('accepts an ArrayBuffer part', () => {
    const body = frameBody([], five.buffer);
    expect(body.length).toBe(4 + 2 + 4 + 5);
    expect(Array.from(body.subarray(10))).toEqual([1, 2, 3, 4, 5]);
  });
});

function header(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (offset: number) => String.fromCharCode(...bytes.subarray(offset, offset + 4));
  return {
    riff: text(0),
    riffSize: view.getUint32(4, true),
    wave: text(8),
    fmt: text(12),
    fmtSize: view.getUint32(16, true),
    formatTag: view.getUint16(20, true),
    channels: view.getUint16(22, true),
    sampleRate: view.getUint32(24, true),
    byteRate: view.getUint32(28, true),
    blockAlign: view.getUint16(32, true),
    bits: view.getUint16(34, true),
    data: text(36),
    dataSize: view.getUint32(40, true),
  };
}

function samples(bytes: Uint8Array): number[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset + 44, bytes.byteLength - 44);
  return Array.from({ length: view.byteLength / 4 }, (_, i) => view.getFloat32(i * 4, true));
}

describe('encodeFloatWav', () => {
  it('writes a 44-byte header-only file for an empty channel list, as one channel', () => {
    const wav = encodeFloatWav([], 48_000);
    expect(wav.length).toBe(44);
    expect(header(wav)).toEqual({
      riff: 'RIFF',
      riffSize: 36,
      wave: 'WAVE',
      fmt: 'fmt ',
      fmtSize: 16,
      formatTag: 3,
      channels: 1,
      sampleRate: 48_000,
      byteRate: 192_000,
      blockAlign: 4,
      bits: 32,
      data: 'data',
      dataSize: 0,
    });
  });

  it('writes one channel of 3 samples at 44.1 kHz as 56 bytes with byte rate 176,400', () => {
    const wav = encodeFloatWav([Float32Array.from([0.25, -0.5, 1.5])], 44_100);
    expect(wav.length).toBe(56);
    const h = header(wav);
    expect([h.riffSize, h.channels, h.byteRate, h.blockAlign, h.dataSize]).toEqual([48, 1, 176_400, 4, 12]);
    // written unchanged: 1.5 is not clamped
    expect(samples(wav)).toEqual([0.25, -0.5, 1.5]);
  });

  it.each([
    {
      name: 'two channels interleave, channel 0 first',
      channels: [[0.5, 0.25], [-0.5, -0.25]],
      expected: [0.5, -0.5, 0.25, -0.25],
    },
    {
      name: 'a short second channel repeats channel 0 where it ends',
      channels: [[0.5, 0.25, 0.125], [-1]],
      expected: [0.5, -1, 0.25, 0.25, 0.125, 0.125],
    },
    {
      name: 'arrays beyond the second are ignored',
      channels: [[0.5], [0.25], [0.75]],
      expected: [0.5, 0.25],
    },
  ])('$name', ({ channels, expected }) => {
    const wav = encodeFloatWav(channels, 8_000);
    expect(header(wav).channels).toBe(2);
    expect(header(wav).byteRate).toBe(64_000);
    expect(samples(wav)).toEqual(expected);
  });
});

describe('base64Utf8', () => {
  it.each([
    ['an ASCII path', '/home/user/take 1.wav'],
    ['a path with accents and a non-BMP character', '/música/voz é 🎤.wav'],
    ['an empty text', ''],
  ])('encodes the UTF-8 bytes of %s', (_name, text) => {
    expect(base64Utf8(text)).toBe(Buffer.from(text, 'utf8').toString('base64'));
  });
});

// The length of an MP3 read from its frames, on the app's own exports (checked against what
// ffmpeg decodes from them) and on files made to mislead the walk.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { encodeMp3 } from '../export/encoders';
import { mpegDurationSeconds, mpegFrameAt } from './mpegFrames';

const folder = mkdtempSync(join(tmpdir(), 'pelmora-mpeg-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const song = (rate: number, kbps: number, seconds: number, channels = 2) =>
  new Uint8Array(
    encodeMp3(
      Array.from({ length: channels }, (_, c) => Float32Array.from({ length: Math.round(rate * seconds) }, (_, i) => 0.4 * Math.sin((i * (c + 1)) / 9))),
      rate,
      kbps,
    ),
  );

/** Seconds of audio ffmpeg decodes from the bytes, counted from its raw output. */
function decodedSeconds(bytes: Uint8Array, rate: number): number {
  const path = join(folder, `${rate}-${bytes.length}.mp3`);
  writeFileSync(path, bytes);
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', path, '-ac', '1', '-f', 's16le', '-'], { maxBuffer: 1 << 26 });
  return raw.length / 2 / rate;
}

/** The offsets of the stream's frames, walked from its first byte. */
function frameStarts(bytes: Uint8Array): number[] {
  const starts = [];
  for (let at = 0; at < bytes.length; at += mpegFrameAt(bytes, at)!.length) starts.push(at);
  return starts;
}

const concat = (...parts: ArrayLike<number>[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
};

/** An ID3v2.4 header of `size` bytes of body (seven bits a size byte). */
const id3 = (size: number) =>
  Uint8Array.of(0x49, 0x44, 0x33, 4, 0, 0, (size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f);

describe('the length of the app\'s own MP3 exports', () => {
  it.each([
    ['44.1 kHz stereo at 192 kbps, whose frames are padded by turns', 44100, 192, 2],
    ['48 kHz stereo at 320 kbps', 48000, 320, 2],
    ['32 kHz mono at 128 kbps', 32000, 128, 1],
    ['22.05 kHz stereo at 64 kbps, an MPEG-2 stream of half-size frames', 22050, 64, 2],
    ['16 kHz mono at 32 kbps', 16000, 32, 1],
  ])('%s is what a decoder reads out of it', (_, rate, kbps, channels) => {
    const bytes = song(rate, kbps, 3.3, channels);
    const seconds = mpegDurationSeconds(bytes);
    expect(seconds).toBeCloseTo(decodedSeconds(bytes, rate), 9);
    // A sanity bound apart from the decoder: the song plus the encoder's delay and last frame.
    expect(seconds).toBeGreaterThan(3.3);
    expect(seconds).toBeLessThan(3.5);
  });
});

describe('files that would mislead the walk', () => {
  const rate = 44100;
  const bytes = song(rate, 128, 2);
  const starts = frameStarts(bytes);
  const frame = (n: number) => bytes.subarray(starts[n], starts[n + 1] ?? bytes.length);
  const whole = decodedSeconds(bytes, rate);
  const perFrame = whole / starts.length;
  const middle = starts[Math.floor(starts.length / 2)];
  /** The stream with header byte `index` of every frame (or of frame `only`) changed. */
  const withHeader = (index: number, change: (b: number) => number, only?: number) => {
    const copy = bytes.slice();
    for (const [n, at] of starts.entries()) if (only === undefined || n === only) copy[at + index] = change(copy[at + index]);
    return copy;
  };
  const reservedVersion = () => {
    const mpeg2 = song(22050, 64, 1);
    for (const at of frameStarts(mpeg2)) mpeg2[at + 1] = (mpeg2[at + 1] & 0xe7) | 0x08;
    return mpeg2;
  };
  // Damage that holds sync patterns and whole frame headers, each followed by zeros where
  // its next frame would stand.
  const junk = concat(Uint8Array.of(0xff, 0xe2, 0), bytes.subarray(0, 300), new Uint8Array(500), Uint8Array.of(0xff, 0xfb, 0x90, 0), new Uint8Array(500));

  it.each([
    ['a last frame cut short is not counted', bytes.subarray(0, bytes.length - 100), whole - perFrame],
    ['a stream cut inside a header', bytes.subarray(0, starts.at(-1)! + 2), whole - perFrame],
    ['damage between frames is passed over', concat(bytes.subarray(0, middle), junk, bytes.subarray(middle)), whole],
    ['a 0xFF byte of damage right before a frame', concat(bytes.subarray(0, middle), junk, Uint8Array.of(0xff), bytes.subarray(middle)), whole],
    ['damage ahead of the first frame is passed over', concat(junk, bytes), whole],
    ['a 128-byte tag at the end adds nothing', concat(bytes, Uint8Array.from({ length: 128 }, (_, i) => (i < 3 ? 'TAG'.charCodeAt(i) : 0xff))), whole],
    ['an ID3v2 tag ahead is stepped over, frames inside it and all', concat(id3(1000), frame(0), frame(1), new Uint8Array(1000 - frame(0).length - frame(1).length), bytes), whole],
    ['two ID3v2 tags in a row, frames inside the second', concat(id3(5), new Uint8Array(5), id3(frame(0).length + frame(1).length), frame(0), frame(1), bytes), whole],
    ['a frame whose header has a reserved rate drops out alone', withHeader(2, (b) => b | 0x0c, 7), whole - perFrame],
    ['a frame of another sample rate drops out alone', withHeader(2, (b) => (b & 0xf3) | 0x04, 7), whole - perFrame],
  ])('%s', (_, file, seconds) => {
    expect(mpegDurationSeconds(file)).toBeCloseTo(seconds, 9);
  });

  it.each([
    ['an empty file', new Uint8Array(0)],
    ['a file of 0xFF bytes alone', new Uint8Array(5000).fill(0xff)],
    ['three bytes of a header', bytes.subarray(0, 3)],
    ['a free-format stream, whose frames name no length', withHeader(2, (b) => b & 0x0f)],
    ['a stream whose bit rate index is the reserved one', withHeader(2, (b) => b | 0xf0)],
    // An MPEG-2 stream, whose frames would all read alike if the reserved code were taken for its own.
    ['a stream whose version is the reserved one', reservedVersion()],
    ['a Layer II stream', withHeader(1, (b) => (b & 0xf9) | 0x04)],
    ['a stream whose emphasis is the reserved one', withHeader(3, (b) => (b & 0xfc) | 0x02)],
    ['an ID3v2 tag that claims 256 MB ahead of real frames', concat(id3(0x0fffffff), bytes)],
    ['an ID3v2 tag that claims one byte more than the file', concat(id3(bytes.length + 1), bytes)],
  ])('%s has no length', (_, file) => {
    expect(mpegDurationSeconds(file)).toBeNull();
  });
});

import { describe, expect, it, vi } from 'vitest';
import { NOT_MONO_OR_STEREO, TOO_LARGE, TOO_LONG } from '../domain/previewLimits';
import { BAD_HEADER, BAD_LAYOUT } from '../domain/wavHeader';
import { NEEDS_WAV, UNDECODABLE, readPreview, type DecodedAudio } from './previewReading';

const u16 = (v: number) => [v & 255, (v >> 8) & 255];
const u32 = (v: number) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

/** A 16-bit PCM header announcing `seconds` of audio; the samples themselves are not there. */
function wav(channels: number, seconds: number, rate = 44_100, tag = 1): ArrayBuffer {
  const align = channels * 2;
  const fmt = [...ascii('fmt '), ...u32(16), ...u16(tag), ...u16(channels), ...u32(rate), ...u32(rate * align), ...u16(align), ...u16(16)];
  const data = [...ascii('data'), ...u32(Math.round(seconds * rate) * align)];
  return new Uint8Array([...ascii('RIFF'), ...u32(4 + fmt.length + data.length), ...ascii('WAVE'), ...fmt, ...data]).buffer;
}

const decoded = (duration: number, numberOfChannels: number, rate = 44_100): DecodedAudio => ({
  duration,
  numberOfChannels,
  length: Math.round(duration * rate),
});

describe('readPreview', () => {
  it.each([
    ['a three-channel WAV', 'take.wav', wav(3, 2), NOT_MONO_OR_STEREO],
    ['a WAV over ten minutes', 'take.wav', wav(1, 601), TOO_LONG],
    ['a WAV with a compressed format', 'take.wav', wav(1, 2, 44_100, 2), BAD_HEADER],
    ['three-channel WAV bytes under another name', 'take.mp3', wav(3, 2), NOT_MONO_OR_STEREO],
  ])('refuses %s before decoding it', async (_, name, bytes, detail) => {
    const decode = vi.fn();
    expect(await readPreview(bytes, name, decode)).toEqual({ kind: 'failed', title: 'Preview unavailable', detail });
    expect(decode).not.toHaveBeenCalled();
  });

  it.each([
    ['a mono WAV', 'take.wav', wav(1, 2), decoded(2, 1), null],
    ['a WAV at a rate the import refuses', 'take.WAV', wav(2, 2, 4_000), decoded(2, 2), BAD_LAYOUT],
    ['an MP3', 'song.mp3', new Uint8Array([1, 2, 3]).buffer, decoded(3, 2), NEEDS_WAV],
  ])('decodes %s and says whether it can be imported', async (_, name, bytes, buffer, importProblem) => {
    const reading = await readPreview(bytes, name, async () => buffer);
    expect(reading).toEqual({ kind: 'decoded', seconds: buffer.duration, channels: buffer.numberOfChannels, importProblem });
  });

  it('checks the decoded buffer against the limits too', async () => {
    expect(await readPreview(new ArrayBuffer(8), 'six.flac', async () => decoded(5, 6))).toMatchObject({ detail: NOT_MONO_OR_STEREO });
    expect(await readPreview(new ArrayBuffer(8), 'big.mp3', async () => decoded(590, 2, 96_000))).toMatchObject({ detail: TOO_LARGE });
  });

  it('reports a file the decoder refuses', async () => {
    const reading = await readPreview(new ArrayBuffer(8), 'odd.ogg', () => Promise.reject(new Error('EncodingError')));
    expect(reading).toEqual({ kind: 'failed', ...UNDECODABLE });
  });
});

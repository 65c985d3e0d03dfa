// Raw request bodies and header values for the commands that take bytes.
import { writeWavHeader } from '../domain/wavHeader';
import type { RawBody } from './shell';

function bytesOf(body: RawBody): Uint8Array {
  return body instanceof Uint8Array ? body : new Uint8Array(body);
}

/**
 * J (u32 LE), the value's JSON text as UTF-8, A (u32 LE), the first part, then the second
 * part to the end of the body when given. J counts bytes, not characters.
 */
export function frameBody(value: unknown, first: RawBody, second?: RawBody): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(value));
  const audio = bytesOf(first);
  const rest = second === undefined ? new Uint8Array(0) : bytesOf(second);
  const body = new Uint8Array(8 + json.length + audio.length + rest.length);
  const view = new DataView(body.buffer);
  view.setUint32(0, json.length, true);
  body.set(json, 4);
  view.setUint32(4 + json.length, audio.length, true);
  body.set(audio, 8 + json.length);
  body.set(rest, 8 + json.length + audio.length);
  return body;
}

/**
 * A 32-bit float WAV of one or two channels. Samples are written as given: no clamping and
 * no scaling. A missing or short second channel repeats channel 0 at that frame.
 */
export function encodeFloatWav(channels: readonly ArrayLike<number>[], sampleRate: number): Uint8Array {
  const count = Math.min(2, Math.max(1, channels.length));
  const first = channels[0] ?? [];
  const frames = first.length;
  const second = channels[1];
  const dataBytes = frames * count * 4;
  const bytes = new Uint8Array(44 + dataBytes);
  const view = new DataView(bytes.buffer);
  writeWavHeader(bytes, { channels: count, sampleRateHz: sampleRate, bitsPerSample: 32, float: true }, dataBytes);
  let offset = 44;
  for (let frame = 0; frame < frames; frame += 1) {
    view.setFloat32(offset, first[frame], true);
    offset += 4;
    if (count === 2) {
      const value = second !== undefined && frame < second.length ? second[frame] : first[frame];
      view.setFloat32(offset, value, true);
      offset += 4;
    }
  }
  return bytes;
}

/** Standard base64 (with padding) of the text's UTF-8 bytes; a plain btoa breaks on non-ASCII. */
export function base64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

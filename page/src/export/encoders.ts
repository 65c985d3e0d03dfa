// The bytes of an exported file: integer PCM WAV, or constant-bit-rate MP3 through LAME.
// Pure functions of the mixed channels; the encoder worker runs them off the page's thread.
import { Mp3Encoder } from '@breezystack/lamejs';
import { writeWavHeader } from '../domain/wavHeader';
import { keptFrames, WHOLE_SONG, type Mp3Part } from './mp3Parts';

export const FULL_SCALE_16 = 32767;
export const FULL_SCALE_24 = 8388607;
/** MP3 input is converted a block at a time, so only one block of 16-bit samples exists. */
export const MP3_BLOCK_FRAMES = 9216;

/** Clamped and scaled, halves away from zero, so −1 is −32767 and never −32768. */
export function pcmSample(value: number, fullScale: number): number {
  if (value !== value) return 0;
  const scaled = (value > 1 ? 1 : value < -1 ? -1 : value) * fullScale;
  return scaled < 0 ? -Math.floor(0.5 - scaled) : Math.floor(scaled + 0.5);
}

export function encodePcmWav(channels: readonly Float32Array[], sampleRate: number, bits: 16 | 24): ArrayBuffer {
  const frames = channels[0]?.length ?? 0;
  const n = channels.length;
  const bytesPerSample = bits / 8;
  const blockAlign = n * bytesPerSample;
  const dataSize = frames * blockAlign;
  const buffer = new ArrayBuffer(44 + dataSize);
  const bytes = new Uint8Array(buffer);
  writeWavHeader(bytes, { channels: n, sampleRateHz: sampleRate, bitsPerSample: bits, float: false }, dataSize);
  const fullScale = bits === 16 ? FULL_SCALE_16 : FULL_SCALE_24;
  // Channel by channel with the frame's stride: one source array stays hot at a time.
  for (let c = 0; c < n; c += 1) {
    const channel = channels[c];
    let at = 44 + c * bytesPerSample;
    for (let i = 0; i < frames; i += 1, at += blockAlign) {
      const value = pcmSample(channel[i], fullScale);
      bytes[at] = value & 0xff;
      bytes[at + 1] = (value >> 8) & 0xff;
      if (bits === 24) bytes[at + 2] = (value >> 16) & 0xff;
    }
  }
  return buffer;
}

function toInt16(channel: Float32Array, start: number, end: number): Int16Array {
  const out = new Int16Array(end - start);
  for (let i = start; i < end; i += 1) out[i - start] = pcmSample(channel[i], FULL_SCALE_16);
  return out;
}

/** Constant bit rate, plain left/right stereo (mono for one channel), quality 3, no bit
 * reservoir, no info or ID3 tag: the settings the pinned encoder's constructor makes. The
 * channels hold the part's samples alone; the whole song is one part. */
export function encodeMp3(
  channels: readonly Float32Array[],
  sampleRate: number,
  kbps: number,
  part: Mp3Part = WHOLE_SONG,
): ArrayBuffer {
  const stereo = channels.length >= 2;
  const encoder = new Mp3Encoder(stereo ? 2 : 1, sampleRate, kbps);
  const frames = channels[0]?.length ?? 0;
  const pieces: Uint8Array[] = [];
  const keep = (piece: Int8Array | Uint8Array) => {
    if (piece.length > 0) pieces.push(new Uint8Array(piece.buffer, piece.byteOffset, piece.length).slice());
  };
  for (let start = 0; start < frames; start += MP3_BLOCK_FRAMES) {
    const end = Math.min(frames, start + MP3_BLOCK_FRAMES);
    const left = toInt16(channels[0], start, end);
    keep(stereo ? encoder.encodeBuffer(left, toInt16(channels[1], start, end)) : encoder.encodeBuffer(left));
  }
  // A part before the song's end stops without a flush: its kept frames are written by then.
  if (part.keepFrames === null) keep(encoder.flush());
  const total = pieces.reduce((sum, piece) => sum + piece.length, 0);
  const file = new Uint8Array(total);
  let at = 0;
  for (const piece of pieces) {
    file.set(piece, at);
    at += piece.length;
  }
  const kept = keptFrames(file, part);
  return kept.length === file.length ? file.buffer : kept.slice().buffer;
}

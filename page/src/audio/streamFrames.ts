// The binary frames of a live plugin stream, little-endian. A request carries one block of a
// chain stage's input: stream id (u32), frames per channel (u32), the block's first line
// frame (f64), its song seconds (f64, −1 when unknown), then planar 32-bit samples (left,
// right, and with a side-chain key the key's left and right). A response echoes the start
// (f64), carries the chain's latency in frames (u32) and planar stereo samples.
// A stereo request of 1,024 frames is 8,216 bytes, one with a key 16,408; its response 8,204.

const REQUEST_HEADER_BYTES = 24;
export const RESPONSE_HEADER_BYTES = 12;
const MAX_SONG_SECONDS = 86_400;

/** Song seconds as sent: a finite time within the longest song, else −1. */
const wireSong = (song: unknown): number =>
  typeof song === 'number' && Number.isFinite(song) && song >= 0 && song <= MAX_SONG_SECONDS ? song : -1;

/**
 * The request frame of a block, written into `reuse` when it is the frame's length: a socket
 * takes a copy of what it is given to send, so a stream can send every block from one buffer.
 */
export function requestFrame(
  id: number,
  start: number,
  song: unknown,
  pcm: Float32Array,
  channels: number,
  reuse?: ArrayBuffer,
): { bytes: ArrayBuffer; frames: number } {
  const frames = Math.floor(pcm.length / channels);
  const length = REQUEST_HEADER_BYTES + pcm.length * 4;
  const bytes = reuse?.byteLength === length ? reuse : new ArrayBuffer(length);
  const header = new DataView(bytes);
  header.setUint32(0, id, true);
  header.setUint32(4, frames, true);
  header.setFloat64(8, start, true);
  header.setFloat64(16, wireSong(song), true);
  // Typed arrays use the platform's byte order; every platform this page runs on is
  // little-endian, as the frame is.
  new Float32Array(bytes, REQUEST_HEADER_BYTES, pcm.length).set(pcm);
  return { bytes, frames };
}

/** The byte length a response to a request of that many frames must have. */
export const responseBytes = (frames: number): number => RESPONSE_HEADER_BYTES + frames * 8;

export interface ResponseFrame {
  start: number;
  latency: number;
  /** Planar stereo samples, a view on the received buffer. */
  pcm: Float32Array;
}

/** Reads a response whose length was checked against its request. */
export function readResponse(bytes: ArrayBuffer): ResponseFrame {
  const header = new DataView(bytes);
  return {
    start: header.getFloat64(0, true),
    latency: header.getUint32(8, true),
    pcm: new Float32Array(bytes, RESPONSE_HEADER_BYTES, (bytes.byteLength - RESPONSE_HEADER_BYTES) / 4),
  };
}

export const responseStart = (bytes: ArrayBuffer): number => new DataView(bytes).getFloat64(0, true);

// A long MP3 export encoded by several encoders at once, one part of the song each, spliced
// into the stream one encoder would have written. With a constant bit rate and no bit
// reservoir every frame's bits stand alone, and an encoder's state is a few frames deep, so
// a part that starts some frames early on the same frame grid writes the very frames of the
// whole stream once those early frames are dropped.
import { mpegFrameAt } from '../domain/mpegFrames';

/** Frames fed before a part's first kept frame; their output is dropped. */
const WARM_FRAMES = 8;
/** Frames fed past a part's last kept frame, so the encoder has written that frame. */
const AHEAD_FRAMES = 2;
/** Shorter parts would spend a large share of their work on warming up. */
export const MP3_PART_MIN_SECONDS = 20;

export interface Mp3Part {
  /** The part's samples, from the start of its warm-up to the end of what it is fed. */
  from: number;
  to: number;
  /** Frames of the part's output to drop, then to keep; a keep of null takes every frame
   * after the dropped ones, with the encoder flushed: the song's last part. */
  dropFrames: number;
  keepFrames: number | null;
}

export const WHOLE_SONG: Mp3Part = Object.freeze({ from: 0, to: Number.MAX_SAFE_INTEGER, dropFrames: 0, keepFrames: null });

/** MPEG-1 rates (32 kHz and up) take 1,152 samples a frame, the lower ones 576. */
export const mp3FrameSamples = (sampleRate: number): number => (sampleRate >= 32000 ? 1152 : 576);

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

/**
 * Frames between repeats of the frame lengths. A frame holds samples / 8 × bit rate / rate
 * bytes, and the encoder adds a padding byte whenever the fraction it carries overflows;
 * bit rates are multiples of 8 kbps, so the fraction repeats after rate / gcd(rate, 576,000)
 * frames: 49 at 44.1 and 22.05 kHz, 1 at the other rates. A part that starts on this cycle
 * pads its frames exactly as the whole stream does.
 */
export const paddingCycle = (sampleRate: number): number => sampleRate / gcd(sampleRate, 576_000);

/** At most `parts` parts of whole padding cycles, none shorter than the minimum. */
export function planMp3Parts(
  frames: number,
  sampleRate: number,
  parts: number,
  minimumFrames = MP3_PART_MIN_SECONDS * sampleRate,
): Mp3Part[] {
  const size = mp3FrameSamples(sampleRate);
  const cycle = paddingCycle(sampleRate);
  const cycles = Math.ceil(frames / (size * cycle));
  const count = Math.max(1, Math.min(Math.floor(parts), Math.floor(frames / minimumFrames), cycles));
  if (count === 1) return [{ ...WHOLE_SONG, to: frames }];
  const warm = Math.ceil(WARM_FRAMES / cycle) * cycle;
  const plan: Mp3Part[] = [];
  for (let p = 0; p < count; p += 1) {
    const first = Math.floor((p * cycles) / count) * cycle;
    const next = Math.floor(((p + 1) * cycles) / count) * cycle;
    const last = p === count - 1;
    const dropFrames = Math.min(warm, first);
    plan.push({
      from: (first - dropFrames) * size,
      to: last ? frames : Math.min(frames, (next + AHEAD_FRAMES) * size),
      dropFrames,
      keepFrames: last ? null : next - first,
    });
  }
  return plan;
}

function pastFrames(bytes: Uint8Array, from: number, frames: number): number {
  let at = from;
  for (let f = 0; f < frames; f += 1) {
    const frame = mpegFrameAt(bytes, at);
    if (frame === null || at + frame.length > bytes.length) throw new Error(PART_TOO_SHORT);
    at += frame.length;
  }
  return at;
}

export const PART_TOO_SHORT = 'The MP3 encoder wrote fewer frames than expected.';

/** The bytes of the frames a part keeps; its output must hold all of them. */
export function keptFrames(bytes: Uint8Array, part: Mp3Part): Uint8Array {
  const start = pastFrames(bytes, 0, part.dropFrames);
  return bytes.subarray(start, part.keepFrames === null ? bytes.length : pastFrames(bytes, start, part.keepFrames));
}

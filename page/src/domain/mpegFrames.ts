// MPEG audio Layer III frames read from their 4-byte headers: what the export's part joiner
// steps over, and the length of a file whose player reports none. A constant-bit-rate file
// without an info frame says its length nowhere but in the sum of its frames.

export interface MpegFrame {
  /** Bytes from this header to the next. */
  length: number;
  /** Samples per channel the frame decodes to. */
  samples: number;
  sampleRate: number;
  /** 1 for MPEG-1, 2 for MPEG-2, 2.5 for MPEG-2.5: frames of one stream share it. */
  version: 1 | 2 | 2.5;
}

const MPEG1_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const MPEG2_KBPS = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
/** By the header's version code: MPEG-2.5, reserved, MPEG-2, MPEG-1. */
const VERSIONS = [
  { version: 2.5, rates: [11025, 12000, 8000] },
  null,
  { version: 2, rates: [22050, 24000, 16000] },
  { version: 1, rates: [44100, 48000, 32000] },
] as const;

/**
 * The Layer III frame whose header starts at `at`, or null where none does. A free-format
 * frame (bit rate index 0) gives no length of its own and a reserved field marks a false
 * sync, so neither counts as a frame.
 */
export function mpegFrameAt(bytes: Uint8Array, at: number): MpegFrame | null {
  if (at < 0 || at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xe6) !== 0xe2) return null;
  const stream = VERSIONS[(bytes[at + 1] >> 3) & 3];
  const kbpsIndex = bytes[at + 2] >> 4;
  const rateIndex = (bytes[at + 2] >> 2) & 3;
  if (stream === null || kbpsIndex === 0 || kbpsIndex === 15 || rateIndex === 3 || (bytes[at + 3] & 3) === 2) return null;
  const { version, rates } = stream;
  const kbps = (version === 1 ? MPEG1_KBPS : MPEG2_KBPS)[kbpsIndex];
  const sampleRate = rates[rateIndex];
  const samples = version === 1 ? 1152 : 576;
  // samples / 8 bytes per bit per second of the frame, plus the padding byte.
  const length = Math.floor(((samples / 8) * kbps * 1000) / sampleRate) + ((bytes[at + 2] >> 1) & 1);
  return { length, samples, sampleRate, version };
}

const ID3V2_HEADER = 10;

/**
 * Where the audio starts past any ID3v2 tags ahead of it: past the file's end when a tag
 * claims more than the file holds. Pictures inside a tag can hold bytes that look like
 * frames, so a tag is stepped over by its size, never searched.
 */
function afterId3v2(bytes: Uint8Array): number {
  let at = 0;
  while (
    at + ID3V2_HEADER <= bytes.length &&
    bytes[at] === 0x49 && bytes[at + 1] === 0x44 && bytes[at + 2] === 0x33 &&
    bytes[at + 3] !== 0xff && bytes[at + 4] !== 0xff &&
    bytes.subarray(at + 6, at + 10).every((b) => b < 0x80)
  ) {
    // Seven bits a byte, so that the size never holds a sync pattern.
    at += ID3V2_HEADER + ((bytes[at + 6] << 21) | (bytes[at + 7] << 14) | (bytes[at + 8] << 7) | bytes[at + 9]);
  }
  return at;
}

const sameStream = (a: MpegFrame, b: MpegFrame) => a.version === b.version && a.sampleRate === b.sampleRate;

/**
 * The seconds of audio in the whole frames of a Layer III stream, or null when it has none.
 * The first frame fixes the version and rate. A frame that follows the one before it counts;
 * past anything else (a tag at the end, damage) the walk searches on byte by byte, and a
 * header found that way counts only when the next one stands where it says or the file ends
 * there, so stray 0xFF bytes inside damage do not pass for frames. A last frame cut short
 * does not count.
 */
export function mpegDurationSeconds(bytes: Uint8Array): number | null {
  let at = afterId3v2(bytes);
  let first: MpegFrame | null = null;
  let samples = 0;
  let following = false;
  while (at + 4 <= bytes.length) {
    const frame = mpegFrameAt(bytes, at);
    const fits = frame !== null && at + frame.length <= bytes.length && (first === null || sameStream(first, frame));
    if (fits && (following || confirmed(bytes, at + frame.length, frame))) {
      first ??= frame;
      samples += frame.samples;
      at += frame.length;
      following = true;
      continue;
    }
    following = false;
    at = nextSync(bytes, at + 1);
  }
  return first === null ? null : samples / first.sampleRate;
}

/**
 * The next place a Layer III sync pattern starts, or the file's end. The native search skips
 * to each 0xFF byte, but a run of them is stepped through here: a search call a byte took
 * 11 s over a 128 MiB file of 0xFF bytes.
 */
function nextSync(bytes: Uint8Array, from: number): number {
  for (let at = bytes.indexOf(0xff, from); at >= 0 && at + 1 < bytes.length; ) {
    const next = bytes[at + 1];
    if ((next & 0xe6) === 0xe2) return at;
    at = next === 0xff ? at + 1 : bytes.indexOf(0xff, at + 2);
  }
  return bytes.length;
}

function confirmed(bytes: Uint8Array, next: number, frame: MpegFrame): boolean {
  if (next === bytes.length) return true;
  const after = mpegFrameAt(bytes, next);
  return after !== null && sameStream(frame, after);
}

// What a WAV's header says, read before any decoding: WebKitGTK's decoder ends the page's
// web process on some layouts (three channels), so a WAV reaches it only once its header
// shows a layout the preview accepts. The chunk walk follows the core's import reader, so
// the page refuses the same files with the same words.

export interface WavHeader {
  channels: number;
  sampleRateHz: number;
  bitsPerSample: number;
  float: boolean;
  /** Samples the data chunk announces, all channels counted. */
  sampleCount: number;
  /** Where the data chunk's samples start. */
  dataOffset: number;
}

export type WavFormat = Omit<WavHeader, 'sampleCount' | 'dataOffset'>;

export type WavReading = { kind: 'not-wav' } | { kind: 'damaged' } | ({ kind: 'header' } & WavHeader);

export const NOT_RIFF = 'This is not a supported RIFF/WAVE file. Use uncompressed PCM or 32-bit float WAV.';
export const BAD_HEADER = 'The WAV header is damaged or uses an unsupported encoding.';
export const BAD_LAYOUT = 'Use a mono or stereo WAV between 8 kHz and 96 kHz.';
export const BAD_ENCODING = 'Supported WAV encodings: 8/16/24/32-bit PCM or 32-bit float.';
export const BAD_LENGTH = 'Use a non-empty recording up to 10 minutes and 30 million channel samples.';

const MAX_BYTES = 128 * 1024 * 1024;
const MAX_SAMPLES = 30_000_000;
const MAX_SECONDS = 600;
const MIN_RATE_HZ = 8_000;
const MAX_RATE_HZ = 96_000;

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;
// The extensible header's sub-format GUID after its leading format tag.
const SUBFORMAT_TAIL = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

function tagIs(view: DataView, at: number, tag: string): boolean {
  for (let i = 0; i < 4; i += 1) if (view.getUint8(at + i) !== tag.charCodeAt(i)) return false;
  return true;
}

/** True for bytes that open with the RIFF and WAVE marks, whatever the file is called. */
export function isRiffWave(bytes: ArrayBuffer): boolean {
  const view = new DataView(bytes);
  return bytes.byteLength >= 12 && tagIs(view, 0, 'RIFF') && tagIs(view, 8, 'WAVE');
}

/** Walks the chunks up to "data"; "fmt " must come first. Nothing past the header is read. */
export function readWavHeader(bytes: ArrayBuffer): WavReading {
  if (!isRiffWave(bytes)) return { kind: 'not-wav' };
  const view = new DataView(bytes);
  const size = bytes.byteLength;
  let format: WavFormat | null = null;
  let at = 12;
  while (at + 8 <= size) {
    const chunk = view.getUint32(at + 4, true);
    const body = at + 8;
    if (tagIs(view, at, 'fmt ')) {
      if (chunk < 16 || chunk > size - body) return { kind: 'damaged' };
      let tag = view.getUint16(body, true);
      const channels = view.getUint16(body + 2, true);
      const sampleRateHz = view.getUint32(body + 4, true);
      const blockAlign = view.getUint16(body + 12, true);
      const bitsPerSample = view.getUint16(body + 14, true);
      if (tag === FORMAT_EXTENSIBLE) {
        if (chunk < 40 || view.getUint16(body + 16, true) < 22) return { kind: 'damaged' };
        if (SUBFORMAT_TAIL.some((byte, i) => view.getUint8(body + 26 + i) !== byte)) return { kind: 'damaged' };
        tag = view.getUint16(body + 24, true);
      }
      if (tag !== FORMAT_PCM && tag !== FORMAT_FLOAT) return { kind: 'damaged' };
      if (channels === 0 || bitsPerSample === 0 || bitsPerSample > 64) return { kind: 'damaged' };
      if (blockAlign !== channels * Math.ceil(bitsPerSample / 8)) return { kind: 'damaged' };
      format = { channels, sampleRateHz, bitsPerSample, float: tag === FORMAT_FLOAT };
    } else if (tagIs(view, at, 'data')) {
      if (format === null) return { kind: 'damaged' };
      // The announced count stands even when the bytes hold fewer; the import finds out.
      return { kind: 'header', ...format, sampleCount: Math.floor(chunk / Math.ceil(format.bitsPerSample / 8)), dataOffset: body };
    }
    if (chunk > size - body) return { kind: 'damaged' };
    at = body + chunk + (chunk & 1); // chunks are padded to an even length
  }
  return { kind: 'damaged' };
}

function frames(header: WavHeader): number {
  return Math.floor(header.sampleCount / header.channels);
}

export function durationSeconds(header: WavHeader): number {
  return frames(header) / header.sampleRateHz;
}

/**
 * Why the core's WAV import would refuse these bytes, in its own words, or null when the
 * header passes every test it makes before reading samples.
 */
export function wavImportProblem(bytes: ArrayBuffer): string | null {
  if (bytes.byteLength > MAX_BYTES) return NOT_RIFF;
  const reading = readWavHeader(bytes);
  if (reading.kind === 'not-wav') return NOT_RIFF;
  if (reading.kind === 'damaged') return BAD_HEADER;
  const { channels, sampleRateHz, bitsPerSample, float, sampleCount } = reading;
  if ((channels !== 1 && channels !== 2) || sampleRateHz < MIN_RATE_HZ || sampleRateHz > MAX_RATE_HZ) return BAD_LAYOUT;
  if (float ? bitsPerSample !== 32 : ![8, 16, 24, 32].includes(bitsPerSample)) return BAD_ENCODING;
  if (sampleCount === 0 || sampleCount > MAX_SAMPLES || durationSeconds(reading) > MAX_SECONDS) return BAD_LENGTH;
  return null;
}

/** Writes the 44-byte header of a canonical WAV (one fmt chunk, then the data chunk). */
export function writeWavHeader(
  bytes: Uint8Array,
  { channels, sampleRateHz, bitsPerSample, float }: WavFormat,
  dataBytes: number,
): void {
  const view = new DataView(bytes.buffer, bytes.byteOffset, 44);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i += 1) bytes[offset + i] = text.charCodeAt(i);
  };
  const blockAlign = channels * (bitsPerSample / 8);
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, float ? FORMAT_FLOAT : FORMAT_PCM, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRateHz, true);
  view.setUint32(28, sampleRateHz * blockAlign, true);
  view.setUint16(32, blockAlign, true);
  view.setUint16(34, bitsPerSample, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
}

// The encoder worker's one job: a request of mixed channels and a format key, answered with
// the file's bytes or the failure's text.
import { exportFormats, type ExportFormatKey } from './exportChoice';
import { encodeMp3, encodePcmWav } from './encoders';
import type { Mp3Part } from './mp3Parts';

export interface EncodeRequest {
  channels: Float32Array[];
  sampleRate: number;
  format: ExportFormatKey;
  /** The MP3 part these channels hold; none for a whole song. */
  part?: Mp3Part;
}

export type EncodeAnswer = { bytes: ArrayBuffer } | { error: string };

export const ENCODING_FAILED = 'Encoding failed.';

export function answerEncodeRequest({ channels, sampleRate, format, part }: EncodeRequest): EncodeAnswer {
  try {
    const row = Object.hasOwn(exportFormats, format) ? exportFormats[format] : undefined;
    if (!row) throw new Error(`Unknown export format: ${String(format)}`);
    const bytes =
      row.extension === 'mp3' ? encodeMp3(channels, sampleRate, row.kbps, part) : encodePcmWav(channels, sampleRate, row.bits);
    return { bytes };
  } catch (failure) {
    return { error: failure instanceof Error ? failure.message : ENCODING_FAILED };
  }
}

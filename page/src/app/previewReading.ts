// What the preview dialog learns from a file's bytes: a WAV's header is read first, and
// bytes whose header the preview cannot take never reach the decoder.
import type { PresentedError } from '../domain/sessionView';
import { previewLimitProblem } from '../domain/previewLimits';
import { BAD_HEADER, durationSeconds, readWavHeader, wavImportProblem } from '../domain/wavHeader';

export type PreviewReading =
  | { kind: 'reading' }
  /** `importProblem`: why "Import this WAV" is not offered, or null when it is. */
  | { kind: 'decoded'; seconds: number; channels: number; importProblem: string | null }
  | ({ kind: 'failed' } & PresentedError);

/** The figures of a decoded buffer that the preview uses. */
export interface DecodedAudio {
  duration: number;
  numberOfChannels: number;
  length: number;
}

export const NEEDS_WAV = 'Pitch correction needs WAV.';

export const UNDECODABLE: PresentedError = {
  title: 'Unsupported or damaged recording',
  detail: 'This file could not be decoded for preview.',
};

const unavailable = (detail: string): PreviewReading => ({ kind: 'failed', title: 'Preview unavailable', detail });

function headerProblem(bytes: ArrayBuffer): string | null {
  const reading = readWavHeader(bytes);
  if (reading.kind === 'not-wav') return null;
  if (reading.kind === 'damaged') return BAD_HEADER;
  return previewLimitProblem(durationSeconds(reading), reading.channels);
}

export async function readPreview(
  bytes: ArrayBuffer,
  fileName: string,
  decode: (bytes: ArrayBuffer) => Promise<DecodedAudio>,
): Promise<PreviewReading> {
  // Decoding detaches the bytes, so everything that reads them comes first.
  const importProblem = /\.wav$/i.test(fileName) ? wavImportProblem(bytes) : NEEDS_WAV;
  const refused = headerProblem(bytes);
  if (refused !== null) return unavailable(refused);
  let buffer: DecodedAudio;
  try {
    buffer = await decode(bytes);
  } catch {
    return { kind: 'failed', ...UNDECODABLE };
  }
  const limit = previewLimitProblem(buffer.duration, buffer.numberOfChannels, buffer.length);
  if (limit !== null) return unavailable(limit);
  return { kind: 'decoded', seconds: buffer.duration, channels: buffer.numberOfChannels, importProblem };
}

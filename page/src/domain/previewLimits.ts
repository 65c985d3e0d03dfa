// The preview's own limits, checked on the header's figures before decoding and again on
// the decoded buffer. The first broken limit decides.

export const TOO_LONG = 'Preview supports songs up to 10 minutes long.';
export const NOT_MONO_OR_STEREO = 'Preview supports mono or stereo audio.';
export const TOO_LARGE = 'This recording is too large to preview. Try a shorter copy.';

const MAX_SECONDS = 600;
const MAX_DECODED_SAMPLES = 60_000_000;

export function previewLimitProblem(seconds: number, channels?: number, frames?: number): string | null {
  if (!Number.isFinite(seconds) || seconds <= 0 || seconds > MAX_SECONDS) return TOO_LONG;
  if (channels === undefined) return null;
  if (channels !== 1 && channels !== 2) return NOT_MONO_OR_STEREO;
  if (frames !== undefined && frames * channels > MAX_DECODED_SAMPLES) return TOO_LARGE;
  return null;
}

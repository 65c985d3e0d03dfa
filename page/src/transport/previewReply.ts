// The reply of a note preview: the audition's start on the recording as a little-endian
// 64-bit float, then the audition as a WAV file.

const START_BYTES = 8;
// The start time and the smallest WAV header: anything shorter cannot hold a sound.
const SMALLEST_REPLY = START_BYTES + 44;

export interface PreviewAudition {
  startSeconds: number;
  wav: ArrayBuffer;
}

export function readPreviewReply(reply: ArrayBuffer): PreviewAudition {
  if (reply.byteLength < SMALLEST_REPLY) throw new Error('The note preview was incomplete.');
  const startSeconds = new DataView(reply).getFloat64(0, true);
  if (!Number.isFinite(startSeconds) || startSeconds < 0) throw new Error('The preview timing was invalid.');
  return { startSeconds, wav: reply.slice(START_BYTES) };
}

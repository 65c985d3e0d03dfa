// The sentences the harmony screens show about one voice's audio.

export type VoiceStatus = 'waiting' | 'rendering' | 'ready' | 'error';

const GENERATED: Record<VoiceStatus, string> = { waiting: 'Waiting', rendering: 'Rendering…', ready: 'Ready', error: 'Not rendered' };
const IMPORTED: Record<VoiceStatus, string> = { waiting: 'Waiting', rendering: 'Loading…', ready: 'Ready', error: 'Not loaded' };

export function voiceStatusLabel(status: VoiceStatus, imported: boolean, updating: boolean): string {
  if (updating) return 'Updating…';
  return (imported ? IMPORTED : GENERATED)[status];
}

const SMALLEST_NOTED_SECONDS = 0.05;
const TWO_DECIMALS_BELOW = 10;

/** How an imported file's length differs from the recording, or none when it hardly does. */
export function lengthDifferenceNote(seconds: number | null | undefined): string | null {
  if (seconds == null || !Number.isFinite(seconds) || Math.abs(seconds) < SMALLEST_NOTED_SECONDS) return null;
  const size = Math.abs(seconds);
  const text = `${size.toFixed(size < TWO_DECIMALS_BELOW ? 2 : 1)} s`;
  return seconds > 0
    ? `The file is ${text} longer than the recording; the extra end is left out.`
    : `The file is ${text} shorter than the recording; the voice is silent after it ends.`;
}

export const CHORD_MOVE_FAILED = 'The notes set to the chord could not move, so this voice plays as recorded. ';

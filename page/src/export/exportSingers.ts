// The further singers in an export: which of them are exported, the refusal for a singer whose
// correction is out of date, and their recordings laid on the song's time line, panned.
import { balanceGains, equalPowerGains } from '../audio/panLaw';
import { sessionView } from '../domain/sessionView';
import type { SingerTrack } from '../vocal/singerTrack';

export const SINGER_NOT_APPLIED = 'Apply correction for each edited singer before exporting, or mute that singer to leave them out.';

export const exportedSingers = (tracks: readonly SingerTrack[]): SingerTrack[] => tracks.filter((track) => !track.mute);

/** A corrected export takes each analysed singer's render, so it must match their edits; a
 * singer never analysed goes out as recorded. */
export function singerExportProblem(tracks: readonly SingerTrack[], corrected: boolean): string | null {
  if (!corrected) return null;
  const stale = exportedSingers(tracks).some(
    (track) => track.session.analysis.kind === 'ready' && sessionView(track.session).render.kind !== 'current',
  );
  return stale ? SINGER_NOT_APPLIED : null;
}

/** Each channel on a silent time line of the song's length, starting at the offset (a negative
 * offset drops the recording's first frames). */
export function placeOnSongTimeline(
  channels: readonly Float32Array[],
  sampleRate: number,
  songSeconds: number,
  offsetSeconds: number,
): Float32Array[] {
  const frames = Math.max(0, Math.ceil(songSeconds * sampleRate));
  const shift = Math.round(offsetSeconds * sampleRate);
  return channels.map((channel) => {
    const placed = new Float32Array(frames);
    const from = Math.max(0, -shift);
    const to = Math.max(0, shift);
    const count = Math.min(channel.length - from, frames - to);
    if (count > 0) placed.set(channel.subarray(from, from + count), to);
    return placed;
  });
}

/** Two channels: a stereo recording keeps its image (a balance law), a mono one is placed with
 * the equal-power law, as the live mix does. */
export function panToStereo(channels: readonly Float32Array[], pan: number, gain: number): [Float32Array, Float32Array] {
  const first = channels[0] ?? new Float32Array(0);
  const second = channels[1] ?? first;
  const [left, right] = channels.length >= 2 ? balanceGains(pan) : equalPowerGains(pan);
  return [first.map((v) => v * left * gain), second.map((v) => v * right * gain)];
}

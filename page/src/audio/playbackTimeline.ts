// The song timeline the playback engine plays on: every buffer padded to the song length so
// the song position is the position in every buffer, loop slices, the heard position, the
// fades of a short audition and the headroom that keeps the summed peaks under the ceiling.
import { audioChannels, loopSlice, type DecodedAudio, type TimeRange } from '../roll/audioBuffers';
import { clockPosition } from './playbackClock';

export type Loop = TimeRange;

/** An audio context, or anything else that makes buffers of its own kind. */
export interface BufferMaker<T extends DecodedAudio> {
  createBuffer(channels: number, length: number, sampleRate: number): T;
}

/** A copy with silence up to the song length; a buffer already that long is used as it is. */
export function padBuffer<T extends DecodedAudio>(context: BufferMaker<T>, buffer: T, durationSeconds: number): T {
  const length = Math.ceil(durationSeconds * buffer.sampleRate);
  if (!(length > 0) || buffer.length >= length) return buffer;
  const padded = context.createBuffer(buffer.numberOfChannels, length, buffer.sampleRate);
  audioChannels(buffer).forEach((channel, c) => padded.getChannelData(c).set(channel));
  return padded;
}

/** The loop's audio of every channel, with its edges faded so the seam does not click. */
export function loopSliceBuffer<T extends DecodedAudio>(context: BufferMaker<T>, buffer: DecodedAudio, loop: Loop): T {
  const channels = audioChannels(buffer).map((channel) => loopSlice(channel, buffer.sampleRate, loop));
  const slice = context.createBuffer(buffer.numberOfChannels, Math.max(1, channels[0]?.length ?? 0), buffer.sampleRate);
  channels.forEach((channel, c) => slice.getChannelData(c).set(channel));
  return slice;
}

/** Where in a loop slice a song position lies. */
export function loopOffset(position: number, loop: Loop): number {
  const length = loop.endSeconds - loop.startSeconds;
  return (((position - loop.startSeconds) % length) + length) % length;
}

/** The song position after elapsed context seconds, wrapped into the loop and capped. */
export function playheadPosition(offset: number, elapsed: number, speed: number, loop: Loop | null, cap: number): number {
  return Math.min(cap, clockPosition({ running: true, when: 0, offset, speed, loop }, elapsed));
}

export interface PreviewFades {
  fadeInEnd: number;
  fadeOutStart: number;
  end: number;
}

/** An audition's fades in context seconds from its start: 8 ms, or a third each when short. */
export function previewFades(length: number, speed: number): PreviewFades {
  const n = length / speed;
  return { fadeInEnd: Math.min(0.008, n / 3), fadeOutStart: Math.max(n - 0.008, n / 3), end: n };
}

export const DEFAULT_METRONOME_LEVEL = 0.4;

/** The mix's output ceiling, lowered to leave room for the click, which bypasses the mix. */
export function mixCeiling(metronome: boolean | undefined, metronomeLevel: number | undefined): number {
  return 0.98 - (metronome ? 0.25 * (metronomeLevel ?? DEFAULT_METRONOME_LEVEL) : 0);
}

export interface HeadroomInputs {
  /** Largest absolute sample of the original (1 until measured) and of the corrected render (0). */
  originalPeak: number | null;
  correctedPeak: number | null;
  vocalLevel: number;
  backingLevel: number;
  /** The aligned instrumental's peak, or null when none is placed. */
  backingPeak: number | null;
  voices: readonly { peak: number; gain: number; vocal: boolean }[];
  ceiling: number;
}

/** [lead gain, backing gain, scale]: one scale for every source, so the balance holds. */
export function mixLevels(inputs: HeadroomInputs): [number, number, number] {
  const leadPeak = Math.max(inputs.originalPeak ?? 1, inputs.correctedPeak ?? 0);
  const voiceSum = inputs.voices.reduce((sum, v) => sum + v.peak * v.gain * (v.vocal ? 1 : inputs.vocalLevel), 0);
  const total = leadPeak * inputs.vocalLevel + voiceSum + (inputs.backingPeak ?? 0) * inputs.backingLevel;
  const scale = total > inputs.ceiling ? inputs.ceiling / total : 1;
  return [inputs.vocalLevel * scale, inputs.backingLevel * scale, scale];
}

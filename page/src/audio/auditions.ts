// A note audition: the just-edited note heard at its place in the song with the
// instrumental under it, faded in and out, both scaled as one so the pair stays under the
// mix's ceiling. Its sources go straight onto the lead and instrumental inputs.
import { peakLevel } from '../roll/audioBuffers';
import type { PlaybackMix } from './playbackRecords';
import { BACKING_INPUT, LEAD_INPUT, type Lead } from './playbackSources';
import { mixCeiling, previewFades } from './playbackTimeline';

export const AUDITION_AHEAD = 0.015;

/** Peaks of what the audition is heard with; backing is null without an aligned instrumental. */
export interface AuditionPeaks {
  original: number | null;
  corrected: number | null;
  backing: number | null;
}

/** The scale that keeps the audition and the instrumental at their levels under the ceiling. */
export function auditionScale(note: AudioBuffer, peaks: AuditionPeaks, mix: PlaybackMix): number {
  const total =
    Math.max(peakLevel(note), peaks.original ?? 1, peaks.corrected ?? 0) * mix.vocalLevel +
    (peaks.backing !== null ? peaks.backing * mix.backingLevel : 0);
  const ceiling = mixCeiling(mix.metronome, mix.metronomeLevel);
  return total > ceiling ? ceiling / total : 1;
}

/**
 * The audition's envelope from `from` on: from the value it holds there up to `level`, held,
 * down to 0 at the end of `remaining` song seconds heard at `speed`.
 */
export function planAuditionFades(gain: GainNode, level: number, from: number, remaining: number, speed: number, replan = false): void {
  const fades = previewFades(remaining, speed);
  const param = gain.gain;
  if (replan) param.cancelScheduledValues(from);
  param.setValueAtTime(replan ? param.value : 0, from);
  param.linearRampToValueAtTime(level, from + fades.fadeInEnd);
  param.setValueAtTime(level, from + fades.fadeOutStart);
  param.linearRampToValueAtTime(0, from + fades.end);
}

export interface NoteAudition {
  note: AudioBuffer;
  /** The instrumental aligned to the song, or null. */
  backing: AudioBuffer | null;
  startSeconds: number;
  length: number;
  speed: number;
  at: number;
  noteLevel: number;
  backingLevel: number;
}

/** Starts the note and the instrumental under it at `at`; the instrumental only where it lasts. */
export function startNoteAudition(context: BaseAudioContext, node: AudioNode, a: NoteAudition): { lead: Lead; backing: Lead | null } {
  const play = (buffer: AudioBuffer, level: number, input: number): Lead => {
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.playbackRate.value = a.speed;
    const gain = context.createGain();
    planAuditionFades(gain, level, a.at, a.length, a.speed);
    source.connect(gain).connect(node, 0, input);
    return { source, gain };
  };
  let backing: Lead | null = null;
  if (a.backing && a.startSeconds < a.backing.duration) {
    backing = play(a.backing, a.backingLevel, BACKING_INPUT);
    backing.source.start(a.at, a.startSeconds, Math.min(a.length, a.backing.duration - a.startSeconds));
  }
  const lead = play(a.note, a.noteLevel, LEAD_INPUT);
  lead.source.start(a.at, 0, a.length);
  return { lead, backing };
}

// The buffer sources that feed the mix node: made silent on an input, faded in at a start
// time, faded out and let go. The node's inputs: the lead on lane 0 or 2, the instrumental
// on 1, the voices from 3 on.
import type { NoteGainRegion } from './noteGainEnvelope';
import type { PlaybackClock } from './playbackClock';
import { loopSliceBuffer, type Loop } from './playbackTimeline';

export const FADE = 0.008;
export const LEAD_INPUT = 0;
export const BACKING_INPUT = 1;
export const FIRST_VOICE_INPUT = 3;

export interface Lead {
  source: AudioBufferSourceNode;
  gain: GainNode;
}

/** The outgoing lead of a render swap, still fading out on its lane. */
export interface Retiring extends Lead {
  lane: number;
  base: readonly NoteGainRegion[];
  when: number;
  end: number;
}

export interface PlayingVoice extends Lead {
  buffer: AudioBuffer;
  input: number;
}

/** 0 at t, linear to `level` over `fade`. */
export function fadeIn(gain: GainNode, level: number, t: number, fade: number): void {
  gain.gain.setValueAtTime(0, t);
  gain.gain.linearRampToValueAtTime(level, t + fade);
}

export const stopped = (speed: number, offset: number, now: number): PlaybackClock => ({ running: false, when: now, offset, speed, loop: null });

/** A source on the buffer (a loop slice with a loop) into the node's input, still silent. */
export function sourceOn(context: BaseAudioContext, node: AudioNode | null, buffer: AudioBuffer, loop: Loop | null, input: number, speed: number): Lead {
  const source = context.createBufferSource();
  if (loop) {
    source.buffer = loopSliceBuffer(context, buffer, loop);
    source.loop = true;
    source.loopStart = 0;
    source.loopEnd = loop.endSeconds - loop.startSeconds;
  } else source.buffer = buffer;
  source.playbackRate.value = speed;
  const gain = context.createGain();
  gain.gain.value = 0;
  source.connect(gain);
  if (node) gain.connect(node, 0, input);
  return { source, gain };
}

/** With a fade: hold, ramp to 0 in 8 ms and stop at 9 ms; else stop at once. */
export function stopLead(context: BaseAudioContext, { source, gain }: Lead, fade: boolean): void {
  source.onended = () => {
    source.disconnect();
    gain.disconnect();
  };
  const now = context.currentTime;
  try {
    if (fade) {
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(gain.gain.value, now);
      gain.gain.linearRampToValueAtTime(0, now + FADE);
      source.stop(now + FADE + 0.001);
    } else source.stop();
  } catch {
    source.disconnect();
    gain.disconnect();
  }
}

/**
 * A source not yet begun, made anew at another rate: the old one is let go unheard and a new
 * one on the same buffer and loop goes into the same gain, not yet started.
 */
export function restartedSource(context: BaseAudioContext, { source, gain }: Lead, rate: number): Lead {
  source.onended = null;
  try {
    source.stop();
  } catch {
    // never started
  }
  source.disconnect();
  const next = context.createBufferSource();
  next.buffer = source.buffer;
  next.loop = source.loop;
  next.loopStart = source.loopStart;
  next.loopEnd = source.loopEnd;
  next.playbackRate.value = rate;
  next.connect(gain);
  return { source: next, gain };
}

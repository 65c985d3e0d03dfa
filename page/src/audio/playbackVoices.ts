// The voices' sources of one start: made from a song position before the start time is
// taken, faded in together, let go one by one as they end, and stopped together.
import type { PlaybackVoice } from './playbackRecords';
import { FADE, fadeIn, FIRST_VOICE_INPUT, sourceOn, stopLead, type PlayingVoice } from './playbackSources';
import { loopOffset, type Loop } from './playbackTimeline';

/** A voice's source made and not yet started: it starts from song position `from`. */
export type PreparedVoice = PlayingVoice & { id: string; from: number };

export class PlaybackVoices {
  private readonly playing = new Map<string, PlayingVoice>();

  constructor(private readonly context: BaseAudioContext) {}

  /** Sources of the voices that still sound at song position p (any, with a loop). */
  prepare(voices: readonly PlaybackVoice[], node: AudioNode, p: number, loop: Loop | null, speed: number): PreparedVoice[] {
    return voices.flatMap((voice, i) => {
      const buffer = voice.buffer;
      if (!buffer || (!loop && p >= buffer.duration)) return [];
      const input = FIRST_VOICE_INPUT + i;
      return [{ ...sourceOn(this.context, node, buffer, loop, input, speed), buffer, input, id: voice.id, from: loop ? loopOffset(p, loop) : p }];
    });
  }

  start(list: readonly PreparedVoice[], t: number): void {
    for (const { id, from, ...playing } of list) {
      fadeIn(playing.gain, 1, t, FADE);
      this.playing.set(id, playing);
      playing.source.onended = () => {
        if (this.playing.get(id)?.source === playing.source) this.playing.delete(id);
        playing.source.disconnect();
        playing.gain.disconnect();
      };
      playing.source.start(t, from);
    }
  }

  stop(fade: boolean): void {
    for (const voice of this.playing.values()) stopLead(this.context, voice, fade);
    this.playing.clear();
  }

  /** True when every voice with audio plays its own buffer on its own input. */
  plays(voices: readonly PlaybackVoice[]): boolean {
    return voices.every((voice, i) => {
      if (!voice.buffer) return true;
      const playing = this.playing.get(voice.id);
      return playing !== undefined && playing.buffer === voice.buffer && playing.input === FIRST_VOICE_INPUT + i;
    });
  }

  sources(): AudioBufferSourceNode[] {
    return [...this.playing.values()].map((voice) => voice.source);
  }
}

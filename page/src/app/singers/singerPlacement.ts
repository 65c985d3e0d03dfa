// Where a singer's recording sits in the song: moved by its start offset onto the song's
// length, and panned for the offline mixes.
import { offsetCopyPlan } from '../../roll/audioBuffers';

type Samples = ArrayLike<number>;

/**
 * Channels of the song's length holding the input moved by the offset: a positive offset
 * delays it, a negative one drops that much of its start; what passes the end is dropped.
 */
export function fitToSong(channels: readonly Samples[], sampleRate: number, songSeconds: number, offsetSeconds: number): Float32Array<ArrayBuffer>[] {
  const length = Math.max(0, Math.ceil(songSeconds * sampleRate));
  return channels.map((channel) => {
    const out = new Float32Array(length);
    const plan = offsetCopyPlan(channel.length, length, sampleRate, offsetSeconds);
    for (let i = 0; i < plan.count; i += 1) out[plan.destinationStart + i] = channel[plan.sourceStart + i];
    return out;
  });
}

/** [left, right] copies: a stereo pair by balance, a mono channel by equal power. */
export function panChannels(channels: readonly Samples[], pan: number, level: number): [Float32Array, Float32Array] {
  const [first, second] = channels;
  const source = (samples: Samples | undefined) => Float32Array.from(samples ?? [], (v) => v);
  if (second !== undefined) {
    const left = Math.cos(Math.max(0, pan) * (Math.PI / 2)) * level;
    const right = Math.cos(Math.max(0, -pan) * (Math.PI / 2)) * level;
    return [source(first).map((v) => v * left), source(second).map((v) => v * right)];
  }
  const x = ((pan + 1) / 2) * (Math.PI / 2);
  const mono = source(first);
  return [mono.map((v) => v * Math.cos(x) * level), mono.map((v) => v * Math.sin(x) * level)];
}

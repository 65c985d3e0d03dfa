// One plugin-chain stage of the mix: the stream it talks to, its delay line and the packet
// of chain input being collected. Stage 0 lead, 1 instrumental, 2 master, 3 harmony bus,
// 4..26 one voice each.
import type { ChainDelayLine } from './chainDelayLine';

export const STAGE_COUNT = 27;
export const PACKET_FRAMES = 1024;

/** Track tier 0: one voice each; bus tier 1: lead, instrumental, harmony bus; tier 2: master. */
export const TIER_STAGES: readonly (readonly number[])[] = [
  Array.from({ length: 23 }, (_, i) => i + 4),
  [0, 1, 3],
  [2],
];
export const tierOf = (stage: number): number => (stage >= 4 ? 0 : stage === 2 ? 2 : 1);

/** A message's stage: an integer 0..26, anything else is stage 0. */
export const readStage = (value: unknown): number =>
  Number.isInteger(value) && (value as number) >= 0 && (value as number) < STAGE_COUNT ? (value as number) : 0;

/** Side-chain key sources: the vocal bus, the instrumental, the lead. */
export const readKey = (value: unknown): number => (value === 0 || value === 1 || value === 2 ? value : -1);

export class ChainStage {
  id = 0;
  port: MessagePort | null = null;
  latency = 0;
  active = false;
  delay: ChainDelayLine | null = null;
  key = -1;
  packet = new Float32Array(2 * PACKET_FRAMES);
  used = 0;
  start = 0;
  song = -1;
  reportedFallback = false;
  out: Float32Array[] = [];

  constructor(frames: number) {
    this.resize(frames);
  }

  resize(frames: number): void {
    this.out = [new Float32Array(frames), new Float32Array(frames)];
  }

  /** An empty packet: 4,096 floats with a key, 2,048 without. */
  restartPacket(pool: PacketPool): void {
    this.packet = pool.take((this.key >= 0 ? 4 : 2) * PACKET_FRAMES);
    this.used = 0;
  }
}

const POOLED_PACKETS = 256;
const STEREO_PACKET = 2 * PACKET_FRAMES;

/**
 * Output blocks the processor has been sent, kept to carry later packets. A packet leaves by
 * transfer, so each needs a buffer of its own; fresh ones would be allocated, and their
 * memory first written, on the audio thread. A stream answers each packet with a stereo
 * block of the same size, so in steady state the buffers go round. A packet is wholly
 * written before it is posted: a kept buffer needs no clearing.
 */
export class PacketPool {
  private readonly free: (Float32Array<ArrayBuffer> | null)[] = new Array<Float32Array<ArrayBuffer> | null>(POOLED_PACKETS).fill(null);
  private count = 0;

  /** Keeps a received block that can carry a stereo packet, unless it is kept already. */
  give(pcm: Float32Array): void {
    if (this.count === POOLED_PACKETS || pcm.length !== STEREO_PACKET || pcm.byteOffset !== 0) return;
    if (!(pcm.buffer instanceof ArrayBuffer) || pcm.buffer.byteLength !== pcm.byteLength) return;
    for (let i = 0; i < this.count; i += 1) if (this.free[i]!.buffer === pcm.buffer) return;
    this.free[this.count] = pcm as Float32Array<ArrayBuffer>;
    this.count += 1;
  }

  take(floats: number): Float32Array<ArrayBuffer> {
    if (floats !== STEREO_PACKET || this.count === 0) return new Float32Array(floats);
    this.count -= 1;
    const packet = this.free[this.count]!;
    this.free[this.count] = null;
    return packet;
  }
}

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

  restartPacket(): void {
    this.packet = new Float32Array((this.key >= 0 ? 4 : 2) * PACKET_FRAMES);
    this.used = 0;
  }
}

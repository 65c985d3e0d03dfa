// The fixed delay that a plugin chain stage of the live mix plays through: the chain's
// wet frames come back late and out of step, and each is stored in the slot of the input
// frame it belongs to; a frame that has not arrived in time plays dry, power-matched.
// Runs on the audio thread: receive and process allocate nothing.

const MIN_DELAY_FRAMES = 16384;
const MIN_DELAY_SECONDS = 0.35;
const BLOCK_FRAMES = 128;
/** Frames of reach kept beyond the delay for a returned packet (two packets' worth). */
const PACKET_REACH = 2048;
const MAX_PACKET_FRAMES = 1024;
/** Consecutive active frames with wet audio before the wet signal returns. */
const HEALTHY_RETURN_FRAMES = 1024;
const FALLBACK_GAIN_MIN = 0.125;
const FALLBACK_GAIN_MAX = 8;
const FADE_SECONDS = 0.005;
const POWER_SECONDS = 0.05;
const SILENT_POWER = 1e-8;

/** The compensation delay of a chain of this latency: 16,896 frames at 48 kHz, 16,384 at 44.1 kHz. */
export function chainDelayFrames(latency: number, sampleRate: number): number {
  return Math.ceil((Math.max(MIN_DELAY_FRAMES, MIN_DELAY_SECONDS * sampleRate) + latency) / BLOCK_FRAMES) * BLOCK_FRAMES;
}

/** A stereo signal as a list of channels: one channel feeds both sides, a missing one reads 0. */
export type Stereo = ArrayLike<Float32Array>;

const NO_CHANNEL = new Float32Array(0);

/** The channel a side reads from: one channel feeds both sides, none reads as silence. */
export const channelOf = (signal: Stereo, channel: number): Float32Array =>
  signal.length === 0 ? NO_CHANNEL : signal[Math.min(channel, signal.length - 1)];

const isWhole = (v: number, max: number) => Number.isInteger(v) && v >= 0 && v <= max;

export class ChainDelayLine {
  readonly delay: number;
  readonly capacity: number;
  private readonly dryL: Float32Array;
  private readonly dryR: Float32Array;
  private readonly backingL: Float32Array;
  private readonly backingR: Float32Array;
  private readonly wetL: Float32Array;
  private readonly wetR: Float32Array;
  private readonly tags: Float64Array;
  private readonly activeFrames: Uint8Array;
  private frame = 0;
  private epoch = 0;
  private failed = false;
  private wetMix = 1;
  private healthy = 0;
  private wetPower = 0;
  private dryPower = 0;
  private fallbackGain = 1;
  private lastL = 0;
  private lastR = 0;
  private bridgeL = 0;
  private bridgeR = 0;
  private bridgeLeft = 0;
  private readonly fadeFrames: number;
  private readonly powerAlpha: number;

  constructor(latency: number, sampleRate: number, minimum = 0) {
    this.delay = Math.max(chainDelayFrames(latency, sampleRate), Math.ceil(minimum / BLOCK_FRAMES) * BLOCK_FRAMES);
    this.capacity = 2 ** Math.ceil(Math.log2(this.delay + 2 * sampleRate + PACKET_REACH));
    const ring = () => new Float32Array(this.capacity);
    this.dryL = ring();
    this.dryR = ring();
    this.backingL = ring();
    this.backingR = ring();
    this.wetL = ring();
    this.wetR = ring();
    this.tags = new Float64Array(this.capacity).fill(-1);
    this.activeFrames = new Uint8Array(this.capacity);
    this.fadeFrames = Math.max(1, Math.floor(FADE_SECONDS * sampleRate + 0.5));
    this.powerAlpha = 1 - Math.exp(-1 / (POWER_SECONDS * sampleRate));
  }

  get position(): number {
    return this.frame;
  }

  /** The largest chain latency whose packets this line can still place. */
  get maxLatency(): number {
    return this.delay - PACKET_REACH;
  }

  get fallbackActive(): boolean {
    return this.wetMix < 1;
  }

  fail(): void {
    this.failed = true;
  }

  flush(): void {
    this.epoch = this.frame;
    this.wetMix = 1;
    this.healthy = 0;
    this.bridgeLeft = 0;
    this.lastL = 0;
    this.lastR = 0;
  }

  /** Takes a returned block (planar left then right) whole, or refuses it whole. */
  receive(start: number, latency: number, pcm: Float32Array): boolean {
    const frames = pcm.length / 2;
    if (!isWhole(start, Number.MAX_SAFE_INTEGER)) return false;
    if (!Number.isInteger(frames) || frames < 1 || frames > MAX_PACKET_FRAMES) return false;
    if (!isWhole(latency, this.maxLatency)) return false;
    if (start + frames - 1 - latency >= this.frame + this.capacity) return false;
    for (let i = 0; i < pcm.length; i += 1) if (!Number.isFinite(pcm[i])) return false;
    const played = this.frame - this.delay;
    for (let i = 0; i < frames; i += 1) {
      const a = start + i - latency;
      if (a < this.epoch || a < played) continue;
      const slot = a % this.capacity;
      this.tags[slot] = a;
      this.wetL[slot] = pcm[i];
      this.wetR[slot] = pcm[frames + i];
    }
    return true;
  }

  /** One block: the output's length. The companion is delayed alike and never processed. */
  process(dryIn: Stereo, companionIn: Stereo, out: Stereo, companionOut: Stereo, active: boolean): void {
    const n = out.length > 0 ? out[0].length : 0;
    const outL = out[0];
    const outR = out.length > 1 ? out[1] : undefined;
    const compL = companionOut.length > 0 ? companionOut[0] : undefined;
    const compR = companionOut.length > 1 ? companionOut[1] : undefined;
    const inL = channelOf(dryIn, 0);
    const inR = channelOf(dryIn, 1);
    const withL = channelOf(companionIn, 0);
    const withR = channelOf(companionIn, 1);
    const capacity = this.capacity;
    const { dryL, dryR, backingL, backingR, wetL, wetR, tags, activeFrames: written } = this;
    // Ring indices advance by one a frame; the modulo is taken once a block.
    let w = this.frame % capacity;
    let s = this.frame - this.delay;
    let r = s >= 0 ? s % capacity : 0;
    for (let o = 0; o < n; o += 1) {
      written[w] = active ? 1 : 0;
      dryL[w] = o < inL.length ? inL[o] : 0;
      dryR[w] = o < inR.length ? inR[o] : 0;
      backingL[w] = o < withL.length ? withL[o] : 0;
      backingR[w] = o < withR.length ? withR[o] : 0;

      const playable = s >= this.epoch;
      const used = playable && written[r] === 1;
      const wetThere = !this.failed && tags[r] === s;
      const dL = dryL[r];
      const dR = dryR[r];
      let left = 0;
      let right = 0;
      if (used) {
        if (wetThere) {
          const wL = wetL[r];
          const wR = wetR[r];
          this.dryPower += ((dL * dL + dR * dR) / 2 - this.dryPower) * this.powerAlpha;
          this.wetPower += ((wL * wL + wR * wR) / 2 - this.wetPower) * this.powerAlpha;
          this.healthy += 1;
          if (this.healthy >= HEALTHY_RETURN_FRAMES) this.wetMix = Math.min(1, this.wetMix + 1 / this.fadeFrames);
        } else {
          this.healthy = 0;
          if (this.wetMix > 0) {
            this.fallbackGain =
              this.dryPower > SILENT_POWER
                ? Math.min(FALLBACK_GAIN_MAX, Math.max(FALLBACK_GAIN_MIN, Math.sqrt(this.wetPower / this.dryPower)))
                : 1;
            this.bridgeL = this.lastL - dL * this.fallbackGain;
            this.bridgeR = this.lastR - dR * this.fallbackGain;
            this.bridgeLeft = this.fadeFrames;
            this.wetMix = 0;
          }
        }
        const dryShare = this.fallbackGain * (1 - this.wetMix);
        const fade = this.bridgeLeft / this.fadeFrames;
        left = dL * dryShare + (wetThere ? wetL[r] * this.wetMix : 0) + this.bridgeL * fade;
        right = dR * dryShare + (wetThere ? wetR[r] * this.wetMix : 0) + this.bridgeR * fade;
      } else if (playable) {
        left = dL;
        right = dR;
      }
      this.lastL = left;
      this.lastR = right;
      outL[o] = left;
      if (outR) outR[o] = right;
      if (compL) compL[o] = playable ? backingL[r] : 0;
      if (compR) compR[o] = playable ? backingR[r] : 0;
      if (this.bridgeLeft > 0) this.bridgeLeft -= 1;
      this.frame += 1;
      w = w + 1 === capacity ? 0 : w + 1;
      s += 1;
      r = s <= 0 || r + 1 === capacity ? 0 : r + 1;
    }
  }
}

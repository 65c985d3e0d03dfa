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

const MIXED_RUN = 0;
const DRY_RUN = 1;
const WET_RUN = 2;

/** Writes n frames of a channel into a ring at `at`; a missing sample is 0. */
function writeRun(ring: Float32Array, at: number, channel: Float32Array, n: number): void {
  if (channel.length === n) ring.set(channel, at);
  else for (let o = 0; o < n; o += 1) ring[at + o] = o < channel.length ? channel[o] : 0;
}

const isWhole = (v: number, max: number) => Number.isInteger(v) && v >= 0 && v <= max;

/** The wet ring's length for a line of this delay: the delay, two seconds at the rate and two
 * packets of reach, made up to a power of two. */
const ringCapacity = (delay: number, sampleRate: number) => 2 ** Math.ceil(Math.log2(delay + 2 * sampleRate + PACKET_REACH));

/** The length of the rings of what was written (dry, companion, activity): they are read
 * exactly `delay` frames after each write and never further back. */
const historyLength = (delay: number) => 2 ** Math.ceil(Math.log2(delay + 1));

const lineDelay = (latency: number, sampleRate: number, minimum: number) =>
  Math.max(chainDelayFrames(latency, sampleRate), Math.ceil(minimum / BLOCK_FRAMES) * BLOCK_FRAMES);

export class ChainDelayLine {
  private currentDelay: number;
  /** Length of the wet ring and its tags: a returned block may land well ahead of play-out. */
  readonly capacity: number;
  private readonly history: number;
  private readonly sampleRate: number;
  private readonly dryL: Float32Array;
  private readonly dryR: Float32Array;
  private readonly backingL: Float32Array;
  private readonly backingR: Float32Array;
  private readonly wetL: Float32Array;
  private readonly wetR: Float32Array;
  /** A slot's tag is the input frame its wet frame belongs to plus `origin`; 0 for none, so
   * that a new line's tags need no filling (untouched memory stays unmapped until used). */
  private readonly tags: Float64Array;
  private readonly activeFrames: Uint8Array;
  /** Moved past every tag ever written when the line restarts, so that no old wet frame can
   * match again without the ring being cleared. */
  private origin = 1;
  /** Whether the companion ring has ever held a companion; until then it is all silence. */
  private companionWritten = false;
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
    this.sampleRate = sampleRate;
    this.currentDelay = lineDelay(latency, sampleRate, minimum);
    this.capacity = ringCapacity(this.currentDelay, sampleRate);
    this.history = historyLength(this.currentDelay);
    this.dryL = new Float32Array(this.history);
    this.dryR = new Float32Array(this.history);
    this.backingL = new Float32Array(this.history);
    this.backingR = new Float32Array(this.history);
    this.wetL = new Float32Array(this.capacity);
    this.wetR = new Float32Array(this.capacity);
    this.tags = new Float64Array(this.capacity);
    this.activeFrames = new Uint8Array(this.history);
    this.fadeFrames = Math.max(1, Math.floor(FADE_SECONDS * sampleRate + 0.5));
    this.powerAlpha = 1 - Math.exp(-1 / (POWER_SECONDS * sampleRate));
  }

  /** The delay in frames, fixed until the line restarts. */
  get delay(): number {
    return this.currentDelay;
  }

  /**
   * Makes this line behave exactly as a new line of this latency and minimum would, keeping
   * its rings: a tier laid out again must not allocate megabytes on the audio thread. False,
   * and nothing changed, when such a line needs rings of another length.
   *
   * Nothing old can be heard: a new line plays nothing before its delay has passed, every
   * later play-out slot is written again before it is read, and old wet frames no longer
   * match their tags.
   */
  restart(latency: number, minimum = 0): boolean {
    const delay = lineDelay(latency, this.sampleRate, minimum);
    if (ringCapacity(delay, this.sampleRate) !== this.capacity || historyLength(delay) !== this.history) return false;
    // Every tag written so far is below origin + frame + capacity (receive refuses beyond).
    this.origin += this.frame + this.capacity;
    this.currentDelay = delay;
    this.frame = 0;
    this.epoch = 0;
    this.failed = false;
    this.wetMix = 1;
    this.healthy = 0;
    this.wetPower = 0;
    this.dryPower = 0;
    this.fallbackGain = 1;
    this.lastL = 0;
    this.lastR = 0;
    this.bridgeL = 0;
    this.bridgeR = 0;
    this.bridgeLeft = 0;
    return true;
  }

  get position(): number {
    return this.frame;
  }

  /** The largest chain latency whose packets this line can still place. */
  get maxLatency(): number {
    return this.currentDelay - PACKET_REACH;
  }

  get fallbackActive(): boolean {
    return this.wetMix < 1;
  }

  fail(): void {
    this.failed = true;
  }

  /** Whether the stream failed: it plays dry until the line restarts. */
  get streamFailed(): boolean {
    return this.failed;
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
    // Frames for input before the last flush or already played are dropped: a prefix.
    const first = start - latency;
    const from = Math.max(0, this.epoch - first, this.frame - this.currentDelay - first);
    const capacity = this.capacity;
    const { tags, wetL, wetR } = this;
    let tag = this.origin + first + from;
    let slot = (first + from) % capacity;
    for (let i = from; i < frames; i += 1) {
      tags[slot] = tag;
      wetL[slot] = pcm[i];
      wetR[slot] = pcm[frames + i];
      tag += 1;
      slot = slot + 1 === capacity ? 0 : slot + 1;
    }
    return true;
  }

  /**
   * How every frame of a block plays when they all play alike: DRY_RUN when each is played
   * and none was written active, WET_RUN when each was written active and its wet frame is
   * there while the wet signal is whole and no bridge is left. The rings must run without
   * wrapping through the block, and the frames written now must lie apart from those played.
   */
  private runOf(n: number, w: number, s: number, h: number, r: number): number {
    const { history, capacity, currentDelay, activeFrames: written, tags } = this;
    const straight =
      s >= this.epoch && n <= currentDelay && n <= history - currentDelay && w + n <= history && h + n <= history && r + n <= capacity;
    if (!straight || n === 0) return MIXED_RUN;
    const first = written[h];
    for (let o = 1; o < n; o += 1) if (written[h + o] !== first) return MIXED_RUN;
    if (first === 0) return DRY_RUN;
    if (this.failed || this.wetMix !== 1 || this.bridgeLeft !== 0) return MIXED_RUN;
    const tag = this.origin + s;
    for (let o = 0; o < n; o += 1) if (tags[r + o] !== tag + o) return MIXED_RUN;
    return WET_RUN;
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
    const { capacity, history, epoch, failed, fadeFrames, powerAlpha, origin } = this;
    // Without a companion now or ever, the companion ring is silence and stays untouched.
    const companion = this.companionWritten || companionIn.length > 0;
    this.companionWritten = companion;
    const { dryL, dryR, backingL, backingR, wetL, wetR, tags, activeFrames: written } = this;
    // The state lives in locals for the block: fields of an object are boxed numbers.
    let wetMix = this.wetMix;
    let healthy = this.healthy;
    let wetPower = this.wetPower;
    let dryPower = this.dryPower;
    let fallbackGain = this.fallbackGain;
    let lastL = this.lastL;
    let lastR = this.lastR;
    let bridgeL = this.bridgeL;
    let bridgeR = this.bridgeR;
    let bridgeLeft = this.bridgeLeft;
    const flag = active ? 1 : 0;
    // Ring indices advance by one a frame; the modulo is taken once a block. w and h are the
    // history slots written and played now, r the wet slot played now.
    let w = this.frame % history;
    let s = this.frame - this.currentDelay;
    let h = s >= 0 ? s % history : 0;
    let r = s >= 0 ? s % capacity : 0;
    const run = this.runOf(n, w, s, h, r);
    if (run !== MIXED_RUN) {
      // The frames written now are not among those played now, so writing them first
      // changes nothing that is read.
      written.fill(flag, w, w + n);
      writeRun(dryL, w, inL, n);
      writeRun(dryR, w, inR, n);
      if (companion) {
        writeRun(backingL, w, withL, n);
        writeRun(backingR, w, withR, n);
      }
      if (run === WET_RUN) {
        // As the frame-by-frame loop below computes it, with the wet signal whole and no
        // bridge: only the power followers move.
        const dryShare = fallbackGain * (1 - wetMix);
        const wetShare = wetMix;
        const fade = bridgeLeft / fadeFrames;
        for (let o = 0; o < n; o += 1) {
          const dL = dryL[h + o];
          const dR = dryR[h + o];
          const wL = wetL[r + o];
          const wR = wetR[r + o];
          dryPower += ((dL * dL + dR * dR) / 2 - dryPower) * powerAlpha;
          wetPower += ((wL * wL + wR * wR) / 2 - wetPower) * powerAlpha;
          const left = dL * dryShare + wL * wetShare + bridgeL * fade;
          const right = dR * dryShare + wR * wetShare + bridgeR * fade;
          outL[o] = left;
          if (outR) outR[o] = right;
          lastL = left;
          lastR = right;
        }
        healthy += n;
      } else {
        for (let o = 0; o < n; o += 1) {
          outL[o] = dryL[h + o];
          if (outR) outR[o] = dryR[h + o];
        }
        lastL = dryL[h + n - 1];
        lastR = dryR[h + n - 1];
        bridgeLeft = Math.max(0, bridgeLeft - n);
      }
      if (compL) for (let o = 0; o < n; o += 1) compL[o] = companion ? backingL[h + o] : 0;
      if (compR) for (let o = 0; o < n; o += 1) compR[o] = companion ? backingR[h + o] : 0;
    } else {
      for (let o = 0; o < n; o += 1) {
        written[w] = flag;
        dryL[w] = o < inL.length ? inL[o] : 0;
        dryR[w] = o < inR.length ? inR[o] : 0;
        if (companion) {
          backingL[w] = o < withL.length ? withL[o] : 0;
          backingR[w] = o < withR.length ? withR[o] : 0;
        }

        const playable = s >= epoch;
        const used = playable && written[h] === 1;
        const dL = dryL[h];
        const dR = dryR[h];
        let left = 0;
        let right = 0;
        if (used) {
          const wetThere = !failed && tags[r] === origin + s;
          if (wetThere) {
            const wL = wetL[r];
            const wR = wetR[r];
            dryPower += ((dL * dL + dR * dR) / 2 - dryPower) * powerAlpha;
            wetPower += ((wL * wL + wR * wR) / 2 - wetPower) * powerAlpha;
            healthy += 1;
            if (healthy >= HEALTHY_RETURN_FRAMES) wetMix = Math.min(1, wetMix + 1 / fadeFrames);
          } else {
            healthy = 0;
            if (wetMix > 0) {
              fallbackGain =
                dryPower > SILENT_POWER ? Math.min(FALLBACK_GAIN_MAX, Math.max(FALLBACK_GAIN_MIN, Math.sqrt(wetPower / dryPower))) : 1;
              bridgeL = lastL - dL * fallbackGain;
              bridgeR = lastR - dR * fallbackGain;
              bridgeLeft = fadeFrames;
              wetMix = 0;
            }
          }
          const dryShare = fallbackGain * (1 - wetMix);
          const fade = bridgeLeft / fadeFrames;
          left = dL * dryShare + (wetThere ? wetL[r] * wetMix : 0) + bridgeL * fade;
          right = dR * dryShare + (wetThere ? wetR[r] * wetMix : 0) + bridgeR * fade;
        } else if (playable) {
          left = dL;
          right = dR;
        }
        lastL = left;
        lastR = right;
        outL[o] = left;
        if (outR) outR[o] = right;
        if (compL) compL[o] = playable && companion ? backingL[h] : 0;
        if (compR) compR[o] = playable && companion ? backingR[h] : 0;
        if (bridgeLeft > 0) bridgeLeft -= 1;
        w = w + 1 === history ? 0 : w + 1;
        s += 1;
        h = s <= 0 || h + 1 === history ? 0 : h + 1;
        r = s <= 0 || r + 1 === capacity ? 0 : r + 1;
      }
    }
    this.frame += n;
    this.wetMix = wetMix;
    this.healthy = healthy;
    this.wetPower = wetPower;
    this.dryPower = dryPower;
    this.fallbackGain = fallbackGain;
    this.lastL = lastL;
    this.lastR = lastR;
    this.bridgeL = bridgeL;
    this.bridgeR = bridgeR;
    this.bridgeLeft = bridgeLeft;
  }
}

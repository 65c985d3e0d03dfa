// The 23 voices of the mix (harmony voices and singers' tracks): pan before a voice's own
// chain, level after it. Pan and level glide with a 10 ms one-pole; the first routing of a
// voice sets its pan at once. pan and level allocate nothing.
import { channelOf, type Stereo } from './chainDelayLine';
import { balanceGains, equalPowerGains } from './panLaw';

export const VOICE_COUNT = 23;
export const FIRST_VOICE_STAGE = 4;
export const LAST_STAGE = 26;
const MAX_LEVEL = 16;

/** Whether a glide's step leaves the value as it is: then every later step does too, and a
 * block can take the value as a constant. */
const atRest = (value: number, target: number, smoothing: number) => value + (target - value) * smoothing === value;

export class MixVoice {
  vocal = false;
  stage = -1;
  ready = false;
  gain = 0;
  gainTarget = 0;
  left = 0;
  right = 0;
  leftTarget = 0;
  rightTarget = 0;
  panned: Float32Array[] = [];

  constructor(frames: number) {
    this.resize(frames);
  }

  resize(frames: number): void {
    this.panned = [new Float32Array(frames), new Float32Array(frames)];
  }

  /** Takes one entry of a "voices" message; a missing entry reads as the defaults. */
  route(entry: unknown): void {
    const e = (typeof entry === 'object' && entry !== null ? entry : {}) as Record<string, unknown>;
    const pan = typeof e.pan === 'number' && Number.isFinite(e.pan) ? Math.min(1, Math.max(-1, e.pan)) : 0;
    this.gainTarget = typeof e.gain === 'number' && Number.isFinite(e.gain) && e.gain >= 0 && e.gain <= MAX_LEVEL ? e.gain : 0;
    this.vocal = e.vocal === true;
    if (e.stereo === true) {
      // A two-channel singer's track keeps its own image: a balance law.
      [this.leftTarget, this.rightTarget] = balanceGains(pan);
    } else {
      [this.leftTarget, this.rightTarget] = equalPowerGains(pan);
    }
    this.stage =
      Number.isInteger(e.stage) && (e.stage as number) >= FIRST_VOICE_STAGE && (e.stage as number) <= LAST_STAGE ? (e.stage as number) : -1;
    if (!this.ready) {
      this.left = this.leftTarget;
      this.right = this.rightTarget;
    }
    if (entry !== undefined) this.ready = true;
  }

  pan(input: Stereo, n: number, smoothing: number): void {
    const [outL, outR] = this.panned;
    const inL = channelOf(input, 0);
    const inR = channelOf(input, 1);
    let left = this.left;
    let right = this.right;
    if (atRest(left, this.leftTarget, smoothing) && atRest(right, this.rightTarget, smoothing)) {
      for (let i = 0; i < n; i += 1) {
        outL[i] = (i < inL.length ? inL[i] : 0) * left;
        outR[i] = (i < inR.length ? inR[i] : 0) * right;
      }
      return;
    }
    for (let i = 0; i < n; i += 1) {
      left += (this.leftTarget - left) * smoothing;
      right += (this.rightTarget - right) * smoothing;
      outL[i] = (i < inL.length ? inL[i] : 0) * left;
      outR[i] = (i < inR.length ? inR[i] : 0) * right;
    }
    this.left = left;
    this.right = right;
  }

  level(source: Stereo, bus: Float32Array[], n: number, smoothing: number): void {
    const [busL, busR] = bus;
    const inL = channelOf(source, 0);
    const inR = channelOf(source, 1);
    let gain = this.gain;
    if (atRest(gain, this.gainTarget, smoothing)) {
      for (let i = 0; i < n; i += 1) {
        busL[i] += (i < inL.length ? inL[i] : 0) * gain;
        busR[i] += (i < inR.length ? inR[i] : 0) * gain;
      }
      return;
    }
    for (let i = 0; i < n; i += 1) {
      gain += (this.gainTarget - gain) * smoothing;
      busL[i] += (i < inL.length ? inL[i] : 0) * gain;
      busR[i] += (i < inR.length ? inR[i] : 0) * gain;
    }
    this.gain = gain;
  }
}

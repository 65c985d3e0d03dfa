// The fixed processing at the end of the live mix and of an export with effects: EQ and
// compressor on the voice sum, ducking of the instrumental, the audibility gates and the
// ceiling limiter. Every setting glides and the switches crossfade, so changes during
// playback never click. process allocates nothing.
import { channelOf, type Stereo } from './chainDelayLine';
import { Biquad } from './biquad';
import { copyMixEffects, defaultMixEffects, isMixEffectSettings, type MixEffectSettings } from './mixEffectSettings';
import { SpectralDucker, type SpaceBand } from './spectralDucker';

export const DEFAULT_CEILING = 0.98;
const CEILING_MIN = 0.5;
const GLIDE_SECONDS = 0.025;
const CROSSFADE_MS = 8;
const DETECTOR_MS = 12;
const LIMITER_RELEASE_MS = 60;
const GATE_SECONDS = 0.008;
const KNEE_HALF_DB = 3;
const WARMTH_HZ = 220;
const PRESENCE_HZ = 3000;
const AIR_HZ = 10000;
const BUTTERWORTH_Q = 0.707;
const PEAK_Q = 0.7;

export interface MixMeters {
  compressionDb: number;
  spaceDb: number;
  limitingDb: number;
  spaceBands: readonly SpaceBand[];
}

/** The ceiling a message asks for, within 0.5..0.98; anything not a finite number is 0.98. */
export const limitCeiling = (ceiling: unknown): number =>
  typeof ceiling === 'number' && Number.isFinite(ceiling) ? Math.min(DEFAULT_CEILING, Math.max(CEILING_MIN, ceiling)) : DEFAULT_CEILING;

/** Moves every number of the gliding copy toward the settings by the share s. */
function glide(smooth: MixEffectSettings, target: MixEffectSettings, s: number): void {
  const e = smooth.eq;
  const c = smooth.compressor;
  const p = smooth.space;
  e.highpassHz += s * (target.eq.highpassHz - e.highpassHz);
  e.warmthDb += s * (target.eq.warmthDb - e.warmthDb);
  e.presenceDb += s * (target.eq.presenceDb - e.presenceDb);
  e.airDb += s * (target.eq.airDb - e.airDb);
  c.thresholdDb += s * (target.compressor.thresholdDb - c.thresholdDb);
  c.ratio += s * (target.compressor.ratio - c.ratio);
  c.attackMs += s * (target.compressor.attackMs - c.attackMs);
  c.releaseMs += s * (target.compressor.releaseMs - c.releaseMs);
  c.makeupDb += s * (target.compressor.makeupDb - c.makeupDb);
  p.depthDb += s * (target.space.depthDb - p.depthDb);
  p.frequencyHz += s * (target.space.frequencyHz - p.frequencyHz);
  p.sensitivityDb += s * (target.space.sensitivityDb - p.sensitivityDb);
  p.releaseMs += s * (target.space.releaseMs - p.releaseMs);
}

/** One block's intermediate signals, kept as doubles so that passing a block from stage to
 * stage rounds nothing that sample-by-sample processing would not. */
class BlockWork {
  readonly voiceL: Float64Array;
  readonly voiceR: Float64Array;
  readonly eqL: Float64Array;
  readonly eqR: Float64Array;
  readonly heardL: Float64Array;
  readonly heardR: Float64Array;
  readonly instL: Float64Array;
  readonly instR: Float64Array;
  readonly voiceGates: Float64Array;
  readonly backingGates: Float64Array;

  constructor(readonly length: number) {
    this.voiceL = new Float64Array(length);
    this.voiceR = new Float64Array(length);
    this.eqL = new Float64Array(length);
    this.eqR = new Float64Array(length);
    this.heardL = new Float64Array(length);
    this.heardR = new Float64Array(length);
    this.instL = new Float64Array(length);
    this.instR = new Float64Array(length);
    this.voiceGates = new Float64Array(length);
    this.backingGates = new Float64Array(length);
  }
}

/** The per-sample coefficient of a one-pole with this time constant. */
const onePole = (ms: number, rate: number) => Math.exp(-1 / ((rate * ms) / 1000));

export class MixEffects {
  settings: MixEffectSettings = copyMixEffects(defaultMixEffects);
  private readonly smooth: MixEffectSettings = copyMixEffects(defaultMixEffects);
  private readonly hp = new Biquad();
  private readonly warmth = new Biquad();
  private readonly presence = new Biquad();
  private readonly air = new Biquad();
  readonly spectral: SpectralDucker;
  private eqWet = 0;
  private compWet = 0;
  private voicePower = 0;
  private compression = 0;
  private limiter = 1;
  ceiling = DEFAULT_CEILING;
  private voiceTarget = 1;
  private backingTarget = 1;
  private voiceGate = 1;
  private backingGate = 1;
  readonly meters: MixMeters;
  private work = new BlockWork(0);

  constructor(
    readonly sampleRate: number,
    readonly inactiveSpaceExport = false,
  ) {
    this.spectral = new SpectralDucker(sampleRate);
    this.meters = { compressionDb: 0, spaceDb: 0, limitingDb: 0, spaceBands: this.spectral.bands() };
  }

  monitor(voiceAudible: boolean, instrumentalAudible: boolean): void {
    this.voiceTarget = voiceAudible ? 1 : 0;
    this.backingTarget = instrumentalAudible ? 1 : 0;
  }

  /** Settings that fail the check are ignored; the ceiling is always taken. */
  update(settings: unknown, ceiling: unknown = DEFAULT_CEILING): void {
    if (isMixEffectSettings(settings)) this.settings = copyMixEffects(settings);
    this.ceiling = limitCeiling(ceiling);
  }

  process(voice: Stereo, instrumental: Stereo, out: Stereo): void {
    if (out.length === 0) return;
    const outL = out[0];
    const outR = out.length > 1 ? out[1] : undefined;
    const n = outL.length;
    if (this.work.length !== n) this.work = new BlockWork(n);
    const rate = this.sampleRate;
    const set = this.settings;
    const sm = this.smooth;
    const spaceOff = this.inactiveSpaceExport && (set.bypass || !set.space.enabled);

    glide(sm, set, 1 - Math.exp(-n / (GLIDE_SECONDS * rate)));
    this.hp.set('highpass', sm.eq.highpassHz, 0, BUTTERWORTH_Q, rate);
    this.warmth.set('peak', WARMTH_HZ, sm.eq.warmthDb, PEAK_Q, rate);
    this.presence.set('peak', PRESENCE_HZ, sm.eq.presenceDb, PEAK_Q, rate);
    this.air.set('shelf', AIR_HZ, sm.eq.airDb, BUTTERWORTH_Q, rate);
    if (!spaceOff) this.spectral.prepare(sm.space, set.space.enabled && !set.bypass, n);

    const attack = onePole(sm.compressor.attackMs, rate);
    const release = onePole(sm.compressor.releaseMs, rate);
    const k12 = onePole(DETECTOR_MS, rate);
    const k8 = onePole(CROSSFADE_MS, rate);
    const k60 = onePole(LIMITER_RELEASE_MS, rate);
    const gateStep = 1 / (GATE_SECONDS * rate);
    const eqOn = set.eq.enabled && !set.bypass ? 1 : 0;
    const compOn = set.compressor.enabled && !set.bypass ? 1 : 0;
    const threshold = sm.compressor.thresholdDb;
    const slope = 1 - 1 / sm.compressor.ratio;
    const makeup = sm.compressor.makeupDb;
    const { voiceL, voiceR, eqL, eqR, heardL, heardR, instL, instR, voiceGates, backingGates } = this.work;

    // The EQ runs always, its sections in order over the whole block: a section's state is its own.
    const inVoiceL = channelOf(voice, 0);
    const inVoiceR = channelOf(voice, 1);
    for (let i = 0; i < n; i += 1) {
      voiceL[i] = eqL[i] = i < inVoiceL.length ? inVoiceL[i] : 0;
      voiceR[i] = eqR[i] = i < inVoiceR.length ? inVoiceR[i] : 0;
    }
    this.hp.runPairStereo(this.warmth, eqL, eqR, eqL, eqR, n);
    this.presence.runPairStereo(this.air, eqL, eqR, eqL, eqR, n);

    // Gates, crossfades and the compressor follow the signal sample by sample.
    const voiceTarget = this.voiceTarget;
    const backingTarget = this.backingTarget;
    let voiceGate = this.voiceGate;
    let backingGate = this.backingGate;
    let eqWet = this.eqWet;
    let compWet = this.compWet;
    let voicePower = this.voicePower;
    let compression = this.compression;
    let compressionDb = 0;
    for (let i = 0; i < n; i += 1) {
      voiceGate += Math.max(-gateStep, Math.min(gateStep, voiceTarget - voiceGate));
      backingGate += Math.max(-gateStep, Math.min(gateStep, backingTarget - backingGate));
      eqWet = eqOn * (1 - k8) + eqWet * k8;
      compWet = compOn * (1 - k8) + compWet * k8;

      let left = voiceL[i];
      let right = voiceR[i];
      left += (eqL[i] - left) * eqWet;
      right += (eqR[i] - right) * eqWet;

      voicePower = voicePower * k12 + (1 - k12) * Math.max(left * left, right * right);
      const over = 20 * Math.log10(Math.max(Math.sqrt(voicePower), 1e-10)) - threshold;
      const wanted =
        over <= -KNEE_HALF_DB
          ? 0
          : over >= KNEE_HALF_DB
            ? over * slope
            : ((over + KNEE_HALF_DB) ** 2 / (4 * KNEE_HALF_DB)) * slope;
      const kc = wanted > compression ? attack : release;
      compression = compression * kc + wanted * (1 - kc);

      // The ducker listens to the EQ'd voice before the compressor's gain, while audible.
      heardL[i] = left * voiceGate;
      heardR[i] = right * voiceGate;
      const compGain = 10 ** (((makeup - compression) * compWet) / 20);
      voiceL[i] = left * compGain;
      voiceR[i] = right * compGain;
      voiceGates[i] = voiceGate;
      backingGates[i] = backingGate;
      compressionDb = Math.max(compressionDb, compression * compWet);
    }
    this.voiceGate = voiceGate;
    this.backingGate = backingGate;
    this.eqWet = eqWet;
    this.compWet = compWet;
    this.voicePower = voicePower;
    this.compression = compression;

    const inInstL = channelOf(instrumental, 0);
    const inInstR = channelOf(instrumental, 1);
    for (let i = 0; i < n; i += 1) {
      instL[i] = i < inInstL.length ? inInstL[i] : 0;
      instR[i] = i < inInstR.length ? inInstR[i] : 0;
    }
    if (!spaceOff) {
      this.spectral.detect(heardL, heardR, n);
      this.spectral.process(instL, instR, n);
    }

    const ceiling = this.ceiling;
    let limiter = this.limiter;
    let lowest = Number.POSITIVE_INFINITY;
    for (let i = 0; i < n; i += 1) {
      let mixL = voiceL[i] * voiceGates[i] + instL[i] * backingGates[i];
      let mixR = voiceR[i] * voiceGates[i] + instR[i] * backingGates[i];
      const peak = Math.max(Math.abs(mixL), Math.abs(mixR));
      const g = Math.min(1, ceiling / Math.max(peak, 1e-10));
      limiter = g < limiter ? g : limiter * k60 + g * (1 - k60);
      mixL *= limiter;
      mixR *= limiter;
      outL[i] = mixL;
      if (outR) outR[i] = mixR;
      lowest = Math.min(lowest, limiter);
    }
    this.limiter = limiter;

    this.meters.compressionDb = compressionDb;
    this.meters.spaceDb = this.spectral.maximum;
    // The deepest limiting of the block is at its lowest gain.
    this.meters.limitingDb = Math.max(0, -20 * Math.log10(Math.max(lowest, 1e-10)));
    this.spectral.bands();
  }
}

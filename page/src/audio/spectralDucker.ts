// Third-octave ducking of the instrumental where the voice is loud: a detector bank on the
// voice and a bank of peak cuts on the instrumental. Band cuts are designed once per block,
// and the banks run band by band over a whole block: a band's cut and detector depend only
// on its own state, so the result is the same as sample by sample, with far less work.
import { Biquad } from './biquad';
import type { MixEffectSettings } from './mixEffectSettings';

const LOWEST_BAND_HZ = 100;
const BAND_COUNT = 21;
/** Bands stay below 0.4 × the rate: 21 at 32 kHz and above, 20 at 22.05 and 24 kHz, 18 at 16 kHz. */
const BAND_LIMIT_SHARE = 0.4;
const DETECTOR_SECONDS = 0.012;
const ATTACK_MS = 25;
const OFF_MS = 8;
const FLOOR_POWER = 1e-20;
const SILENT_POWER = 1e-25;
const SILENT_REDUCTION = 1e-7;

export interface SpaceBand {
  hz: number;
  reductionDb: number;
}

class Band {
  readonly first = new Biquad();
  readonly second = new Biquad();
  readonly cut = new Biquad();
  power = 0;
  reduction = 0;
  /** The cut the `cut` section was last designed for: a band that holds still is not designed
   * again (the same cut gives the same coefficients). */
  designed = Number.NaN;
  constructor(
    readonly hz: number,
    readonly q: number,
  ) {}
}

const dB = (p: number) => 10 * Math.log10(Math.max(FLOOR_POWER, p));
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export class SpectralDucker {
  readonly rms: number;
  maximum = 0;
  private readonly bank: Band[] = [];
  /** The partner of the last cut when the bank has an odd number of bands. */
  private readonly pass = new Biquad();
  private readonly report: SpaceBand[];
  private bandL = new Float64Array(0);
  private bandR = new Float64Array(0);

  constructor(readonly sampleRate: number) {
    this.rms = Math.exp(-1 / (DETECTOR_SECONDS * sampleRate));
    for (let k = 0; k < BAND_COUNT; k += 1) {
      const hz = LOWEST_BAND_HZ * 2 ** (k / 3);
      if (hz >= BAND_LIMIT_SHARE * sampleRate) continue;
      const w0 = (2 * Math.PI * hz) / sampleRate;
      // The cookbook's bandwidth-to-Q relation for one third of an octave.
      const q = 1 / (2 * Math.sinh(((Math.LN2 / 2) * (1 / 3) * w0) / Math.sin(w0)));
      const band = new Band(hz, q);
      band.first.set('bandpass', hz, 0, q, sampleRate);
      band.second.set('bandpass', hz, 0, q, sampleRate);
      this.bank.push(band);
    }
    this.report = this.bank.map((b) => ({ hz: b.hz, reductionDb: 0 }));
  }

  prepare(space: MixEffectSettings['space'], enabled: boolean, frames: number): void {
    const bank = this.bank;
    let loudest = FLOOR_POWER;
    for (let b = 0; b < bank.length; b += 1) loudest = Math.max(loudest, bank[b].power);
    const L = dB(loudest);
    this.maximum = 0;
    for (let b = 0; b < bank.length; b += 1) {
      const band = bank[b];
      const P = dB(band.power);
      const rel = clamp01((P - L + 18) / 12);
      const abs = clamp01((P - (space.sensitivityDb - 6)) / 12);
      const target = enabled ? space.depthDb * rel * abs : 0;
      const ms = enabled ? (target > band.reduction ? ATTACK_MS : space.releaseMs) : OFF_MS;
      const f = Math.exp(-frames / ((this.sampleRate * ms) / 1000));
      band.reduction = target + (band.reduction - target) * f;
      if (band.reduction < SILENT_REDUCTION) band.reduction = 0;
      if (band.reduction !== band.designed) {
        band.cut.set('peak', band.hz, -band.reduction, band.q, this.sampleRate);
        band.designed = band.reduction;
      }
      this.maximum = Math.max(this.maximum, band.reduction);
    }
  }

  /** Listens to the first n samples of the voice: every band's power follows its band. */
  detect(left: Float64Array, right: Float64Array, n: number): void {
    if (this.bandL.length < n) {
      this.bandL = new Float64Array(n);
      this.bandR = new Float64Array(n);
    }
    const { bandL, bandR, bank } = this;
    const keep = this.rms;
    for (let b = 0; b < bank.length; b += 1) {
      const band = bank[b];
      band.first.runPairStereo(band.second, left, right, bandL, bandR, n);
      let power = band.power;
      for (let i = 0; i < n; i += 1) {
        const yL = bandL[i];
        const yR = bandR[i];
        power = keep * power + (1 - keep) * Math.max(yL * yL, yR * yR);
        if (power < SILENT_POWER) power = 0;
      }
      band.power = power;
    }
  }

  /** Ducks the first n samples of the instrumental in place, through every band's cut from
   * the lowest band up. */
  process(left: Float64Array, right: Float64Array, n: number): void {
    const bank = this.bank;
    for (let b = 0; b < bank.length; b += 2) {
      bank[b].cut.runPairStereo(b + 1 < bank.length ? bank[b + 1].cut : this.pass, left, right, left, right, n);
    }
  }

  /** The bands with their current cut; the same records each time, updated in place. */
  bands(): readonly SpaceBand[] {
    for (let i = 0; i < this.bank.length; i += 1) this.report[i].reductionDb = this.bank[i].reduction;
    return this.report;
  }
}

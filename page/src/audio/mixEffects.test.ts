// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { Biquad } from './biquad';
import { MixEffects } from './mixEffects';
import { defaultMixEffects, isMixEffectSettings, type MixEffectSettings } from './mixEffectSettings';
import { SpectralDucker } from './spectralDucker';

const RATE = 48000;
const BLOCK = 128;

type Patch = { bypass?: boolean } & { [G in 'eq' | 'compressor' | 'space']?: Partial<MixEffectSettings[G]> };
const settings = (patch: Patch): MixEffectSettings => ({
  bypass: patch.bypass ?? defaultMixEffects.bypass,
  eq: { ...defaultMixEffects.eq, ...patch.eq },
  compressor: { ...defaultMixEffects.compressor, ...patch.compressor },
  space: { ...defaultMixEffects.space, ...patch.space },
});

/** A signal given per frame: one value for both sides, or [left, right]. */
type Signal = (f: number) => number | [number, number];

/** Runs blocks of a voice and an instrumental; returns both sides of the output. */
function render(fx: MixEffects, seconds: number, voice: Signal, instrumental: Signal = () => 0) {
  const out = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
  const side = (signal: Signal, start: number, c: number) =>
    new Float32Array(BLOCK).map((_, i) => {
      const v = signal(start + i);
      return typeof v === 'number' ? v : v[c];
    });
  const left: number[] = [];
  const right: number[] = [];
  for (let start = 0; start < seconds * RATE; start += BLOCK) {
    fx.process([side(voice, start, 0), side(voice, start, 1)], [side(instrumental, start, 0), side(instrumental, start, 1)], out);
    left.push(...out[0]);
    right.push(...out[1]);
  }
  return { left, right };
}

describe('isMixEffectSettings', () => {
  const withNaN = settings({});
  (withNaN.space as { releaseMs: number }).releaseMs = Number.NaN;
  const noSpace: Record<string, unknown> = { ...settings({}) };
  delete noSpace.space;
  it.each([
    { proves: 'the defaults pass', value: defaultMixEffects, ok: true },
    { proves: 'highpassHz 200 passes', value: settings({ eq: { highpassHz: 200 } }), ok: true },
    { proves: 'highpassHz 201 fails', value: settings({ eq: { highpassHz: 201 } }), ok: false },
    { proves: 'ratio 1 passes', value: settings({ compressor: { ratio: 1 } }), ok: true },
    { proves: 'thresholdDb 0.5 fails', value: settings({ compressor: { thresholdDb: 0.5 } }), ok: false },
    { proves: 'a missing space fails', value: noSpace, ok: false },
    { proves: 'enabled as a string fails', value: settings({ eq: { enabled: 'true' as unknown as boolean } }), ok: false },
    { proves: 'a NaN anywhere fails', value: withNaN, ok: false },
    { proves: 'an array fails', value: [], ok: false },
    { proves: 'other members are carried along', value: { ...settings({}), extra: 1 }, ok: true },
  ])('$proves', ({ value, ok }) => {
    expect(isMixEffectSettings(value)).toBe(ok);
  });
});

describe('MixEffects.update', () => {
  it.each([
    { proves: 'invalid settings keep the old ones, ceiling 0.7 taken', s: { bypass: 'no' }, ceiling: 0.7, want: 0.7, kept: true },
    { proves: 'ceiling 1.2 becomes 0.98', s: settings({ bypass: true }), ceiling: 1.2, want: 0.98, kept: false },
    { proves: 'ceiling 0.2 becomes 0.5', s: settings({}), ceiling: 0.2, want: 0.5, kept: false },
    { proves: 'no ceiling gives 0.98', s: settings({}), ceiling: undefined, want: 0.98, kept: false },
    { proves: 'a non-finite ceiling counts as 0.98', s: settings({}), ceiling: Number.NaN, want: 0.98, kept: false },
  ])('$proves', ({ s, ceiling, want, kept }) => {
    const fx = new MixEffects(RATE);
    const before = settings({ compressor: { ratio: 5 } });
    fx.update(before, 0.6);
    fx.update(s, ceiling);
    expect(fx.ceiling).toBe(want);
    expect(fx.settings).toEqual(kept ? before : s);
  });
});

describe('MixEffects.process', () => {
  it('at the defaults limits a full-scale peak to 0.98 and passes a quiet signal unchanged', () => {
    const loud = render(new MixEffects(RATE), 0.1, (f) => (f === 2400 ? 1 : 0)).left;
    expect(loud[2400]).toBeCloseTo(0.98, 6);
    // A peak on one side only: the limiter hears both sides and gains both alike.
    const right = render(new MixEffects(RATE), 0.1, (f) => [0.5, f === 2400 ? -1 : 0.1], (f) => [0, f === 2400 ? -0.2 : 0]);
    expect(right.right[2400]).toBeCloseTo(-0.98, 6);
    expect(right.left[2400]).toBeCloseTo((0.5 * 0.98) / 1.2, 6);
    const quiet = render(new MixEffects(RATE), 0.1, (f) => 0.25 * Math.sin(f / 7)).left;
    quiet.forEach((v, f) => expect(v).toBeCloseTo(Math.fround(0.25 * Math.sin(f / 7)), 6));
  });

  it.each([
    { level: -20, reduction: 6.67, side: 'both sides' },
    { level: -30, reduction: 0.5, side: 'both sides' },
    { level: -33, reduction: 0, side: 'both sides' },
    { level: -40, reduction: 0, side: 'both sides' },
    { level: -20, reduction: 6.67, side: 'the right side alone' },
  ])('compressor at −30 dB, ratio 3: a steady voice at $level dBFS on $side settles to $reduction dB', ({ level, reduction, side }) => {
    const fx = new MixEffects(RATE);
    fx.update(settings({ compressor: { enabled: true } }));
    const amplitude = 10 ** (level / 20);
    const out = render(fx, 2, () => (side === 'both sides' ? amplitude : [amplitude / 100, amplitude]));
    expect(fx.meters.compressionDb).toBeCloseTo(reduction, 2);
    // Both sides take the same gain.
    expect(out.right.at(-1)! / amplitude).toBeCloseTo(10 ** (-reduction / 20), 2);
    if (side !== 'both sides') expect((out.left.at(-1)! * 100) / amplitude).toBeCloseTo(10 ** (-reduction / 20), 2);
  });

  it('with bypass the compressor fades out with the 8 ms crossfade, the limiter still works', () => {
    const fx = new MixEffects(RATE);
    fx.update(settings({ compressor: { enabled: true } }));
    render(fx, 1, () => 0.1);
    fx.update(settings({ bypass: true, compressor: { enabled: true } }));
    const out = render(fx, 0.2, (f) => (f === 4800 ? 1.5 : 0.1)).left;
    // After 8 ms the compressor's 6.67 dB cut is down to 1/e of itself.
    expect(20 * Math.log10(out[383] / 0.1)).toBeCloseTo(-6.667 * Math.exp(-384 / 384), 1);
    expect(out[4800]).toBeCloseTo(0.98, 6);
  });

  it('changing space.frequencyHz changes nothing audible', () => {
    const outputs = [500, 6000].map((frequencyHz) => {
      const fx = new MixEffects(RATE);
      fx.update(settings({ space: { enabled: true, frequencyHz } }));
      return render(fx, 0.3, (f) => 0.3 * Math.sin(f / 9), (f) => [0.3 * Math.sin(f / 31), 0.2 * Math.sin(f / 17)]);
    });
    expect(outputs[0]).toEqual(outputs[1]);
  });

  it('ducks both sides of the instrumental where the voice is loud on either side, and only while space is on', () => {
    const tone = (f: number) => Math.sin((2 * Math.PI * 1000 * f) / RATE);
    // The voice sings on the right alone; the instrumental plays on both sides.
    const voice = (f: number): [number, number] => [0, 0.3 * tone(f)];
    const inst = (f: number): [number, number] => [0.1 * tone(f), -0.1 * tone(f)];
    const on = new MixEffects(RATE);
    on.update(settings({ space: { enabled: true, depthDb: 6 } }));
    const out = render(on, 1, voice, inst);
    expect(on.meters.spaceDb).toBeGreaterThan(5);
    const loudest = on.meters.spaceBands.reduce((a, b) => (b.reductionDb > a.reductionDb ? b : a));
    expect(loudest.hz).toBeCloseTo(1007.94, 1);
    // The instrumental of the last 0.1 s, the voice taken away: both sides about 6 dB down.
    const end = out.left.length;
    [out.left, out.right].forEach((heard, c) => {
      let sum = 0;
      for (let f = end - 4800; f < end; f += 1) sum += (heard[f] - voice(f)[c]) ** 2;
      expect(20 * Math.log10(Math.sqrt(sum / 4800) / (0.1 * Math.SQRT1_2))).toBeLessThan(-5);
    });
    const off = new MixEffects(RATE);
    render(off, 1, voice, inst);
    expect(off.meters.spaceDb).toBe(0);
  });

  it('an export without space leaves the instrumental exactly as it came', () => {
    const fx = new MixEffects(RATE, true);
    const out = render(fx, 0.1, () => 0, (f) => [0.2 * Math.sin(f / 5), -0.1 * Math.sin((f + 1) / 3)]);
    out.left.forEach((v, f) => expect(v).toBe(Math.fround(Math.fround(0.2 * Math.sin(f / 5)))));
    out.right.forEach((v, f) => expect(v).toBe(Math.fround(Math.fround(-0.1 * Math.sin((f + 1) / 3)))));
    expect(fx.meters.spaceDb).toBe(0);
  });
});

describe('SpectralDucker bank and the design limit', () => {
  it.each([
    { rate: 48000, bands: 21 },
    { rate: 32000, bands: 21 },
    { rate: 24000, bands: 20 },
    { rate: 22050, bands: 20 },
    { rate: 16000, bands: 18 },
  ])('$rate Hz has $bands bands', ({ rate, bands }) => {
    expect(new SpectralDucker(rate).bands()).toHaveLength(bands);
  });

  // A band's cut follows its detected power: at the depth × (P − (sensitivity − 6)) / 12 while
  // within the 12 dB span, so the settled cut tells the power its detector hears. Each of its
  // two band-pass sections is 3 dB down a sixth of an octave off the centre when its q fits a
  // third of an octave, the top band's too, where the digital filter's warp is widest.
  it.each([0, 10, 20])('band %i hears a third of an octave: a tone a sixth of an octave off its centre is 6 dB down', (band) => {
    const space = { ...defaultMixEffects.space, depthDb: 9, sensitivityDb: -42 };
    const hz = 100 * 2 ** (band / 3);
    const heardDb = (toneHz: number) => {
      const ducker = new SpectralDucker(RATE);
      // At the centre the band hears 3 dB over the sensitivity: three quarters of the depth.
      const amplitude = Math.sqrt(2 * 10 ** ((space.sensitivityDb + 3) / 10));
      for (let f = 0; f < RATE; f += BLOCK) {
        const x = Float64Array.from({ length: BLOCK }, (_, i) => amplitude * Math.sin((2 * Math.PI * toneHz * (f + i)) / RATE));
        ducker.detect(x, x, BLOCK);
        ducker.prepare(space, true, BLOCK);
      }
      return space.sensitivityDb - 6 + (12 * ducker.bands()[band].reductionDb) / space.depthDb;
    };
    const centre = heardDb(hz);
    expect(centre).toBeCloseTo(space.sensitivityDb + 3, 0);
    const edges = (heardDb(hz * 2 ** (1 / 6)) + heardDb(hz * 2 ** (-1 / 6))) / 2;
    expect(Math.abs(centre - edges - 6)).toBeLessThan(0.25);
  });

  it.each([
    ['two sections', 1200],
    ['one section and one as made, which passes its input', null],
  ])('block filtering of both channels through %s gives exactly the samples of sample-by-sample ticks', (_, secondHz) => {
    const design = (hz: number | null) => {
      const b = new Biquad();
      if (hz !== null) b.set('peak', hz, -5, 4.3, RATE);
      return b;
    };
    const input = [0, 1].map((c) => Float64Array.from({ length: 300 }, (_, i) => Math.sin(i * (0.3 + c)) * 0.5 + ((i * 7919) % 13) / 40));
    const ticked = [0, 1].map((c) => {
      const [first, second] = [design(900), design(secondHz)];
      return Array.from(input[c], (x) => second.tick(first.tick(x, c), c));
    });
    // Over two blocks, so the state carried between blocks counts too.
    const [first, second] = [design(900), design(secondHz)];
    const out = input.map((c) => new Float64Array(c.length));
    for (const [from, to] of [[0, 128], [128, 300]]) {
      const part = (list: Float64Array[]) => list.map((c) => c.subarray(from, to));
      const [inL, inR] = part(input);
      const [outL, outR] = part(out);
      first.runPairStereo(second, inL, inR, outL, outR, to - from);
    }
    expect(out.map((c) => Array.from(c))).toEqual(ticked);
  });

  it('at 16 kHz the air shelf sits at 7,200 Hz', () => {
    const [at10k, at7200] = [10000, 7200].map((hz) => {
      const b = new Biquad();
      b.set('shelf', hz, 4, 0.707, 16000);
      return [b.b0, b.b1, b.b2, b.a1, b.a2];
    });
    expect(at10k).toEqual(at7200);
  });

  it('a band 18 dB below the loudest, or 6 dB below the sensitivity, is not cut', () => {
    const ducker = new SpectralDucker(RATE);
    const space = { ...defaultMixEffects.space, depthDb: 9, sensitivityDb: -42 };
    const tone = (amp: number, from: number) => Float64Array.from({ length: BLOCK }, (_, i) => amp * Math.sin((2 * Math.PI * 200 * (from + i)) / RATE));
    // A loud 200 Hz tone: bands far from it sit well over 18 dB below and stay uncut.
    for (let f = 0; f < RATE; f += BLOCK) {
      const x = tone(0.5, f);
      ducker.detect(x, x, BLOCK);
      ducker.prepare(space, true, BLOCK);
    }
    const cuts = ducker.bands();
    expect(cuts.find((b) => b.hz === 200)!.reductionDb).toBeGreaterThan(8);
    expect(cuts.at(-1)!.reductionDb).toBe(0);
    // A quiet tone, 6 dB below the sensitivity and alone: no cut.
    const quiet = new SpectralDucker(RATE);
    const amp = Math.sqrt(2 * 10 ** ((space.sensitivityDb - 6.5) / 10));
    for (let f = 0; f < RATE; f += BLOCK) {
      const x = tone(amp, f);
      quiet.detect(x, x, BLOCK);
      quiet.prepare(space, true, BLOCK);
    }
    expect(quiet.maximum).toBe(0);
  });
});

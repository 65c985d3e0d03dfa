// @vitest-environment node
// The frame analyser transforms real frames through a half-length complex transform. These
// tests hold it to the plain complex transform of the whole frame: bin by bin, and by what
// every analyser decides on the fixtures of its own tests.
import { describe, expect, it, vi } from 'vitest';
import { SpectrumFrame, fftInPlace, hannWindow } from './spectral';
import { ANALYSIS, delayed, drumBars, melody, progression, seededRandom } from './testing/signals';

const RATE = 44100;
const TOLERANCE_DIGITS = 9;

/** The frame analyser as first written: the full complex transform with a zeroed imaginary part, hypot magnitudes. */
class ComplexFrame {
  readonly window: Float64Array;
  readonly re: Float64Array;
  readonly im: Float64Array;
  readonly magnitude: Float64Array;

  constructor(readonly size: number) {
    this.window = hannWindow(size);
    this.re = new Float64Array(size);
    this.im = new Float64Array(size);
    this.magnitude = new Float64Array(size / 2 + 1);
  }

  load(samples: Float32Array, start: number): number {
    let energy = 0;
    for (let j = 0; j < this.size; j++) {
      const v = samples[start + j];
      energy += v * v;
      this.re[j] = v * this.window[j];
    }
    this.im.fill(0);
    return energy / this.size;
  }

  transform(): void {
    fftInPlace(this.re, this.im);
    for (let k = 0; k < this.magnitude.length; k++) this.magnitude[k] = Math.hypot(this.re[k], this.im[k]);
  }
}

const analysers = async () => ({
  ...(await import('./beatGrid')),
  ...(await import('./chords')),
  ...(await import('./backingKey')),
  ...(await import('./alignment')),
});

const fast = await analysers();
vi.resetModules();
vi.doMock('./spectral', async (importOriginal) => ({ ...(await importOriginal<object>()), SpectrumFrame: ComplexFrame }));
const plain = await analysers();
vi.doUnmock('./spectral');

/** The expected result with every number matched to the tolerance; texts, flags and lengths exactly. */
function near(value: unknown): unknown {
  if (typeof value === 'number') return expect.closeTo(value, TOLERANCE_DIGITS);
  if (Array.isArray(value)) return value.map(near);
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, near(v)]));
  return value;
}

describe('the real-input frame transform', () => {
  it.each([512, 1024, 2048, 4096])('gives the complex transform\'s bins and magnitudes (N = %i)', (size) => {
    const random = seededRandom(size);
    const samples = Float32Array.from({ length: size }, () => 2 * random() - 1);
    const frame = new SpectrumFrame(size);
    const reference = new ComplexFrame(size);
    expect(frame.load(samples, 0)).toBe(reference.load(samples, 0));
    frame.transform();
    reference.transform();
    const bins = (f: { re: Float64Array; im: Float64Array; magnitude: Float64Array }) =>
      Array.from(f.magnitude, (m, k) => [f.re[k], f.im[k], m]);
    expect(bins(frame)).toEqual(near(bins(reference)));
  });
});

const MIN = [0, 3, 7];
const MAJ = [0, 4, 7];
const chordsOf = (roots: [number, number[]][], seconds: number) =>
  progression(roots.map(([root, intervals]) => ({ root, intervals, seconds })), RATE);
const band = drumBars({ bpm: 96.5, first: 0.3, seconds: 30, rate: RATE, downbeatIndex: 1 });
const song = chordsOf([[57, MIN], [50, MIN], [52, MAJ], [57, MIN]].flatMap((c) => [c, c]) as [number, number[]][], 2);
const grid = { beatSeconds: 0.5, firstBeat: 0, beatsPerBar: 4, firstDownbeat: 0 };
const sung = (() => {
  const line = melody(40, RATE, 9);
  const backing = delayed(line, RATE, 1.5);
  const pad = chordsOf(Array.from({ length: 10 }, (_, i): [number, number[]] => [[48, 53, 55, 45][i % 4], MAJ]), 4);
  for (let i = 0; i < backing.length; i++) backing[i] = 0.5 * backing[i] + 0.5 * pad[i] + band[i % band.length];
  return { line, backing };
})();

/**
 * One analysis on one fixture: what the fast analysers decide there must show the fixture
 * exercises the step, and must match the plain analysers' result.
 */
function sameDecisions<T>(name: string, run: (analysers: typeof fast) => T, exercised: (result: T) => void) {
  return {
    name,
    check: () => {
      const result = run(fast);
      exercised(result);
      expect(result).toEqual(near(run(plain)));
    },
  };
}

describe('the analysers with the real-input transform', ANALYSIS, () => {
  it.each([
    sameDecisions('tempo, phase and bar one of kick/snare bars', (a) => a.detectBeatGrid(band, RATE), (r) => expect(r.downbeat).toBeDefined()),
    sameDecisions(
      'chords of a minor progression',
      (a) => a.detectChords(song, RATE, grid, null),
      (r) => expect(r.map((c) => c.root)).toEqual([9, 2, 4, 9]),
    ),
    sameDecisions(
      'chords of the bars on their own grid',
      (a) => a.detectChords(band, RATE, { ...grid, beatSeconds: 60 / 96.5, firstBeat: 0.3, firstDownbeat: 0.3 + 60 / 96.5 }, null),
      (r) => expect(r.length).toBeGreaterThan(1),
    ),
    sameDecisions('key of a minor progression', (a) => a.detectBackingKey(song, RATE), (r) => expect(r.evidence?.chordKey).toBeTruthy()),
    sameDecisions(
      'offset of a delayed accompaniment',
      (a) => a.estimateAlignment(sung.line, sung.backing, RATE),
      (r) => expect(r.rhythm).toBeDefined(),
    ),
  ])('decide as with the complex transform: $name', ({ check }) => check());
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  LogFlux,
  SpectrumFrame,
  addBandPeaks,
  blockMeanResample,
  chromaFrames,
  fftInPlace,
  hannWindow,
  spreadPitchClass,
} from './spectral';
import { addTones, midiHz, seededRandom, silence } from './testing/signals';
import { errorSaying } from '../testing/sentences';

describe('fftInPlace', () => {
  it('matches a plain DFT to 1e-9', () => {
    const n = 512;
    const random = seededRandom(11);
    const x = Array.from({ length: n }, () => 2 * random() - 1);
    const re = Float64Array.from(x);
    const im = new Float64Array(n);
    fftInPlace(re, im);
    let worst = 0;
    for (let k = 0; k < n; k++) {
      let sr = 0;
      let si = 0;
      for (let t = 0; t < n; t++) {
        sr += x[t] * Math.cos((-2 * Math.PI * k * t) / n);
        si += x[t] * Math.sin((-2 * Math.PI * k * t) / n);
      }
      worst = Math.max(worst, Math.abs(sr - re[k]), Math.abs(si - im[k]));
    }
    expect(worst).toBeLessThan(1e-9);
  });

  it.each([512, 1024, 2048, 4096])('puts a full-frame cosine at bin 5 at N/2 in bins 5 and N-5 (N = %i)', (n) => {
    const re = Float64Array.from({ length: n }, (_, t) => Math.cos((2 * Math.PI * 5 * t) / n));
    const im = new Float64Array(n);
    fftInPlace(re, im);
    expect(Math.hypot(re[5], im[5])).toBeCloseTo(n / 2, 6);
    expect(Math.hypot(re[n - 5], im[n - 5])).toBeCloseTo(n / 2, 6);
    expect(Math.hypot(re[6], im[6])).toBeLessThan(1e-6);
  });
});

describe('hannWindow', () => {
  it('is the symmetric form with zero ends', () => {
    const w = hannWindow(9);
    expect(w[0]).toBe(0);
    expect(w[8]).toBeCloseTo(0, 15);
    expect(w[4]).toBe(1);
    expect(w[2]).toBeCloseTo(w[6], 15);
  });
});

describe('blockMeanResample', () => {
  it('averages 5 or 6 input samples per output sample from 44.1 kHz to 8 kHz', () => {
    const input = Float32Array.from({ length: 441 }, (_, i) => i);
    const out = blockMeanResample(input, 44100, 8000);
    expect(out.length).toBe(80);
    // Output k averages indices floor(5.5125 k) .. floor(5.5125 (k + 1)) - 1.
    expect(Array.from(out.slice(0, 3))).toEqual([2, 7.5, 13]);
    const widths = new Set<number>();
    for (let k = 0; k < 80; k++) widths.add(Math.floor(((k + 1) * 44100) / 8000) - Math.floor((k * 44100) / 8000));
    expect([...widths].sort()).toEqual([5, 6]);
  });

  it('repeats input samples from 8 kHz to 11,025 Hz', () => {
    const input = Float32Array.from({ length: 8 }, (_, i) => i + 1);
    const out = blockMeanResample(input, 8000, 11025, { ratioFirst: true });
    expect(Array.from(out)).toEqual([1, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8]);
  });

  it('counts a block running past the end as zeros, and checks finiteness only when asked', () => {
    expect(Array.from(blockMeanResample(Float32Array.from([1, 1, 1, 1, 1]), 3, 2))).toEqual([1, 1, 1]);
    const bad = Float32Array.from([0, NaN, 0, 0]);
    expect(Number.isNaN(blockMeanResample(bad, 2, 1)[0])).toBe(true);
    expect(() => blockMeanResample(bad, 2, 1, { nonFiniteMessage: 'bad sample' })).toThrow(errorSaying('bad sample'));
  });
});

describe('LogFlux', () => {
  it('measures the first frame against zeros and a repeated frame as no rise', () => {
    const flux = new LogFlux(1, 3);
    const m = Float64Array.from([9, 1, 0.5, 0, 9]);
    expect(flux.next(m)).toBeCloseTo(Math.log(11) + Math.log(6), 12);
    expect(flux.next(m)).toBe(0);
  });
});

describe('peak chroma', () => {
  it('spreads a class of 11.9 more onto C than onto A#', () => {
    const chroma = new Float64Array(12);
    spreadPitchClass(chroma, 11.9, 1, 0.3);
    expect(chroma[0]).toBeGreaterThan(chroma[10]);
    expect(chroma[11]).toBeGreaterThan(chroma[10]);
    expect(chroma.every((v) => v > 0)).toBe(true);
  });

  it('takes strict local maxima only: a flat top is no peak', () => {
    const flat = new Float64Array(12);
    addBandPeaks(Float64Array.from([0, 1, 5, 5, 1, 0, 0]), 1, 5, 11025, 4096, flat);
    expect(flat.every((v) => v === 0)).toBe(true);
    const sharp = new Float64Array(12);
    addBandPeaks(Float64Array.from([0, 1, 5, 4, 1, 0, 0]), 1, 5, 11025, 4096, sharp);
    expect(Math.max(...sharp)).toBeGreaterThan(0);
  });

  it('gives exactly one frame for a signal one frame long and none for one sample less', () => {
    expect(chromaFrames(new Float32Array(4096), 11025, 4096, 512)).toHaveLength(1);
    expect(chromaFrames(new Float32Array(4095), 11025, 4096, 512)).toHaveLength(0);
    expect(chromaFrames(new Float32Array(4096 + 1024), 11025, 4096, 512).map((f) => f.time)).toEqual(
      [0, 1, 2].map((i) => (i * 512 + 2048) / 11025),
    );
  });

  it('reads a silent frame as zeros and an A3 over an A2 bass as class 9 in both bands', () => {
    const [quiet] = chromaFrames(new Float32Array(4096), 11025, 4096, 512);
    expect([...quiet.treble, ...quiet.bass].every((v) => v === 0)).toBe(true);
    const tone = silence(0.5, 11025);
    addTones(tone, 11025, 0, 0.5, [midiHz(57), midiHz(45)], 0.3);
    const [frame] = chromaFrames(tone, 11025, 4096, 512);
    const top = (v: Float64Array) => v.indexOf(Math.max(...v));
    expect(top(frame.treble)).toBe(9);
    expect(top(frame.bass)).toBe(9);
    expect(frame.energy).toBeGreaterThan(0);
  });

  it('reuses one spectrum frame and reports the unwindowed mean square', () => {
    const frame = new SpectrumFrame(8);
    expect(frame.load(Float32Array.from([1, -1, 1, -1, 1, -1, 1, -1, 5]), 0)).toBe(1);
    frame.transform();
    expect(frame.magnitude).toHaveLength(5);
  });
});

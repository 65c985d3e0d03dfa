// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { activitySpans, gateInto, gateSamples, importedSingingSpans, singingSpans, type HarmonySpan } from './harmonySpans';

const markers = [
  { id: 'verse', seconds: 10 },
  { id: 'chorus', seconds: 20 },
];

describe('singingSpans', () => {
  it.each<[string, string[], { start: number; end: number }[] | null]>([
    ['the part before the first marker off', ['song-start'], [{ start: 10, end: 30 }]],
    ['the middle section off', ['verse'], [{ start: 0, end: 10 }, { start: 20, end: 30 }]],
    ['every section off: silent throughout', ['song-start', 'verse', 'chorus'], []],
    ['an id that is no section: everywhere', ['bridge'], null],
    ['no section off: everywhere', [], null],
  ])('%s', (_, off, spans) => expect(singingSpans(markers, off, 30)).toEqual(spans));

  it('ignores markers past the end or without a time, and starts an early marker at 0', () => {
    const odd = [{ id: 'pickup', seconds: -1 }, { id: 'late', seconds: 40 }, { id: 'nan', seconds: NaN }, ...markers];
    expect(singingSpans(odd, ['verse'], 30)).toEqual([{ start: 0, end: 10 }, { start: 20, end: 30 }]);
    expect(singingSpans(odd, ['pickup'], 30)).toEqual([{ start: 10, end: 30 }]);
  });
});

describe('activitySpans', () => {
  const rate = 1000;
  const burst = (spans: [number, number][], seconds = 4) => {
    const samples = new Float32Array(seconds * rate);
    for (const [start, end] of spans) samples.fill(0.2, Math.round(start * rate), Math.round(end * rate));
    return samples;
  };

  it.each<[string, [number, number][], [number, number][]]>([
    ['a 50 ms gap stays inside the span', [[1, 2], [2.05, 3]], [[1, 3]]],
    ['a 100 ms gap splits it', [[1, 2], [2.1, 3]], [[1, 2], [2.1, 3]]],
    ['a span running to the end is closed there', [[3.5, 4]], [[3.5, 4]]],
    ['silence has none', [], []],
  ])('%s', (_, active, expected) => {
    const spans = activitySpans(burst(active), rate).map((s) => [s.start, s.end]);
    expect(spans).toHaveLength(expected.length);
    spans.forEach((span, i) => expected[i].forEach((edge, j) => expect(span[j]).toBeCloseTo(edge, 6)));
  });

  it('counts a negative peak and ignores one under the threshold', () => {
    const samples = new Float32Array(100);
    samples[15] = -0.5;
    samples[55] = 0.0009;
    expect(activitySpans(samples, rate)).toEqual([{ start: 0.01, end: 0.02 }]);
  });
});

describe('importedSingingSpans', () => {
  const phrase = [{ start: 9, end: 12 }];
  it.each<[string, { id: string; seconds: number }[], string[], { start: number; end: number }[] | null]>([
    ['a phrase over a silent marker keeps its padded part before it', [{ id: 'm', seconds: 10 }], ['m'], [{ start: 8.97, end: 10 }]],
    ['a marker just after the phrase start takes the whole phrase', [{ id: 'm', seconds: 9.1 }], ['m'], []],
    ['a silent start section keeps the rest, padded', [{ id: 'm', seconds: 10 }], ['song-start'], [{ start: 10, end: 12.03 }]],
    ['nothing off: everywhere', [{ id: 'm', seconds: 10 }], [], null],
  ])('%s', (_, marks, off, expected) => {
    const spans = importedSingingSpans(phrase, marks, off, 30);
    if (expected === null) return expect(spans).toBeNull();
    expect(spans).toHaveLength(expected.length);
    spans!.forEach((span, i) => {
      expect(span.start).toBeCloseTo(expected[i].start, 9);
      expect(span.end).toBeCloseTo(expected[i].end, 9);
    });
  });

  it('joins padded phrases that touch and clamps them to the song', () => {
    const spans = importedSingingSpans([{ start: 0.01, end: 1 }, { start: 1.05, end: 2.99 }], [{ id: 'm', seconds: 5 }], ['m'], 3);
    expect(spans).toEqual([{ start: 0, end: 3 }]);
  });
});

describe('gateSamples', () => {
  it('ramps a 3-sample span by one sample, ends a span cut by the end of the audio with a ramp, leaves gaps silent and the input untouched', () => {
    const input = new Float32Array(8).fill(1);
    const [gated] = gateSamples([input], 1000, [{ start: 0.001, end: 0.004 }, { start: 0.006, end: 0.02 }], 0.015);
    const edge = 0.5 - 0.5 * Math.cos(Math.PI * 0.5);
    expect(Array.from(gated)).toEqual([0, edge, 1, edge, 0, 0, edge, edge].map(Math.fround));
    expect(Array.from(input)).toEqual(Array(8).fill(1));
  });

  it('fades over 15 ms on long spans, takes the louder of overlaps, and gates every channel alike', () => {
    const rate = 1000;
    const left = new Float32Array(200).fill(0.5);
    const right = new Float32Array(200).fill(-1);
    const [l, r] = gateSamples([left, right], rate, [{ start: 0, end: 0.1 }, { start: 0.05, end: 0.2 }]);
    const ramp = (d: number) => 0.5 - 0.5 * Math.cos((Math.PI * (d + 0.5)) / 15);
    expect(l[0]).toBeCloseTo(0.5 * ramp(0), 6);
    expect(l[14]).toBeCloseTo(0.5 * ramp(14), 6);
    expect(l[15]).toBe(0.5);
    expect(l[99]).toBe(0.5); // end of the first span, inside the second
    expect(l[199]).toBeCloseTo(0.5 * ramp(0), 6);
    expect(r[14]).toBeCloseTo(-ramp(14), 6);
  });
});

describe('gateInto over a copy of the channel', () => {
  const rate = 1000;
  const channel = Float32Array.from({ length: 300 }, (_, i) => Math.sin(i * 0.37) * 0.8);
  it.each<[string, HarmonySpan[]]>([
    ['no spans', []],
    ['gaps before, between and after', [{ start: 0.02, end: 0.09 }, { start: 0.15, end: 0.2 }]],
    ['overlapping spans', [{ start: 0, end: 0.1 }, { start: 0.05, end: 0.2 }]],
    ['spans at both ends, one past the audio', [{ start: 0, end: 0.05 }, { start: 0.25, end: 0.4 }]],
    ['a span shorter than two fades', [{ start: 0.1, end: 0.103 }]],
  ])('writes what gating into silence writes: %s', (_name, spans) => {
    const [expected] = gateSamples([channel], rate, spans, 0.01);
    const inPlace = gateInto(channel.slice(), channel, rate, spans, 0.01, true);
    expect(Array.from(inPlace)).toEqual(Array.from(expected));
  });
});

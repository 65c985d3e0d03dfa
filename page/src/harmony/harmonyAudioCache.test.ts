import { describe, expect, it } from 'vitest';
import { HarmonyAudioCache } from './harmonyAudioCache';
import type { HarmonySpan } from './harmonySpans';
import { level, plainBuffer, RATE } from './testing/engineFixture';
import { prepareAudio } from './voiceBuffers';

const spans = [{ start: 0.25, end: 0.5 }];
const withSample = (raw: Float32Array, index: number, value: number) => {
  const copy = raw.slice();
  copy[index] = value;
  return copy;
};

describe('HarmonyAudioCache.get', () => {
  const raw = level(0.5);
  it.each([
    ['a change outside the spans keeps the audio', withSample(raw, RATE * 0.75, 0.9), spans, 'scope', true],
    ['a change inside the spans gates anew', withSample(raw, RATE * 0.3, 0.9), spans, 'scope', false],
    ['other spans gate anew', raw.slice(), [{ start: 0, end: 0.5 }], 'scope', false],
    ['another scope gates anew', raw.slice(), spans, 'other', false],
    ['ungated, any change counts', withSample(raw, RATE * 0.75, 0.9), null, 'scope', false],
  ])('%s', (_name, next, nextSpans, scope, kept) => {
    const cache = new HarmonyAudioCache(plainBuffer);
    const first = cache.get('h1', 'scope', raw, RATE, nextSpans === null ? null : spans);
    const second = cache.get('h1', scope, next, RATE, nextSpans);
    expect(second === first).toBe(kept);
  });

  it('gates outside the spans and reports peak and peaks of the gated audio', () => {
    const audio = new HarmonyAudioCache(plainBuffer).get('h1', 's', level(0.5), RATE, spans);
    expect(audio.samples[RATE * 0.1]).toBe(0);
    expect(audio.samples[RATE * 0.4]).toBeCloseTo(0.5);
    expect(audio.peak).toBeCloseTo(0.5);
    expect(audio.peaks.length).toBeLessThanOrEqual(1200);
    expect(Math.max(...audio.peaks.map((p) => p.max))).toBeCloseTo(0.5);
  });

  it('retain drops the other voices', () => {
    const cache = new HarmonyAudioCache(plainBuffer);
    const kept = cache.get('h1', 's', level(0.5), RATE, null);
    const dropped = cache.get('h2', 's', level(0.5), RATE, null);
    cache.retain(['h1']);
    expect(cache.get('h1', 's', level(0.5), RATE, null)).toBe(kept);
    expect(cache.get('h2', 's', level(0.5), RATE, null)).not.toBe(dropped);
  });
});

describe('HarmonyAudioCache.get with prepared buffers', () => {
  // A tone whose buckets differ, so a peak read off the wrong samples shows.
  const raw = Float32Array.from({ length: RATE }, (_, i) => Math.sin(i * 0.05) * (0.2 + i / RATE));
  const fresh = (spans: HarmonySpan[] | null) => new HarmonyAudioCache(plainBuffer).get('h1', 's', raw, RATE, spans);

  it.each<[string, HarmonySpan[] | null]>([
    ['ungated', null],
    ['silent everywhere', []],
    ['gated with edges inside buckets', [{ start: 0.1003, end: 0.4 }, { start: 0.62, end: 0.9001 }]],
  ])('gates the buffer in place with the samples and peaks of a new buffer: %s', async (_name, spans) => {
    const [prepared] = await prepareAudio(raw, RATE, plainBuffer);
    const audio = new HarmonyAudioCache(plainBuffer).get('h1', 's', raw, RATE, spans, [prepared]);
    const expected = fresh(spans);
    expect(audio.buffer).toBe(prepared.buffer);
    expect(Array.from(audio.samples)).toEqual(Array.from(expected.samples));
    expect(audio.peaks).toEqual(expected.peaks);
    expect(audio.peak).toBe(expected.peak);
  });

  it('takes each prepared buffer once, only for the raw and rate it holds', async () => {
    const prepared = await prepareAudio(raw, RATE, plainBuffer, 2);
    const [kept, spare] = prepared;
    const cache = new HarmonyAudioCache(plainBuffer);
    const other = cache.get('h2', 's', raw.slice(), RATE, null, prepared);
    const otherRate = cache.get('h3', 's', raw, RATE / 2, null, prepared);
    const first = cache.get('h1', 's', raw, RATE, [{ start: 0, end: 0.5 }], prepared);
    expect(prepared).toEqual([spare]);
    const twin = cache.get('h4', 's', raw, RATE, null, prepared);
    const regated = cache.get('h1', 's', raw, RATE, [{ start: 0.5, end: 1 }], prepared);
    expect(prepared).toEqual([]);
    expect([first.buffer, twin.buffer]).toEqual([kept.buffer, spare.buffer]);
    expect([other.buffer, otherRate.buffer, regated.buffer]).not.toContain(kept.buffer);
    expect([other.buffer, otherRate.buffer, regated.buffer]).not.toContain(spare.buffer);
    expect(first.samples[RATE * 0.75]).toBe(0);
    expect(Array.from(regated.samples)).toEqual(Array.from(fresh([{ start: 0.5, end: 1 }]).samples));
  });

  it('a voice whose audio is kept gives up the copy made for its new raw', async () => {
    const cache = new HarmonyAudioCache(plainBuffer);
    const kept = cache.get('h1', 's', raw, RATE, null);
    const again = raw.slice();
    const prepared = await prepareAudio(again, RATE, plainBuffer);
    expect(cache.get('h1', 's', again, RATE, null, prepared)).toBe(kept);
    expect(prepared).toEqual([]);
  });
});

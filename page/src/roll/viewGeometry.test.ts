import { describe, expect, it } from 'vitest';
import type { PitchFrame, SungNote } from '../domain/audio';
import {
  barBands,
  beatSubdivisions,
  clampPitchWindow,
  clampTimeWindow,
  defaultPitchBounds,
  panByPixels,
  pitchRows,
  rulerTicks,
  timeFromPointer,
  timeRulerTicks,
  zoomPitchWindow,
  zoomTimeWindow,
} from './viewGeometry';

const note = (measuredMidi: number, suggestedMidi: number | null = measuredMidi): SungNote => ({
  id: 'n',
  startSeconds: 0,
  endSeconds: 1,
  measuredMidi,
  suggestedMidi,
  confidence: 1,
});
const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
/** Two voiced render frames 10 ms apart at `frequencyHz`, so they make a curve. */
const rendered = (frequencyHz: number): PitchFrame[] => [0, 0.01].map((timeSeconds) => ({ timeSeconds, frequencyHz, confidence: 0.9 }));

describe('time window', () => {
  it.each([
    ['a 1.5 s recording always spans it whole', 1.5, 1, 0.5, { start: 0, span: 1.5 }],
    ['the span is at least 2 s', 60, 10, 0.5, { start: 10, span: 2 }],
    ['the start stays inside the song', 60, 59, 10, { start: 50, span: 10 }],
    ['the span never exceeds the song', 60, -3, 100, { start: 0, span: 60 }],
    ['no duration stands in as 1 ms', 0, 5, 5, { start: 0, span: 0.001 }],
  ])('%s', (_name, duration, start, span, window) => {
    expect(clampTimeWindow(duration, start, span)).toEqual(window);
  });

  it('zooms around an anchor and maps pointers and pans within the song', () => {
    expect(zoomTimeWindow(60, { start: 10, span: 20 }, 0.5, 30)).toEqual({ start: 25, span: 10 });
    expect(timeFromPointer(150, 100, 200, 60)).toBe(15);
    expect(timeFromPointer(500, 100, 200, 60)).toBe(60);
    expect(timeFromPointer(150, 100, 0, 60)).toBe(0);
    expect(panByPixels(10, 50, 200, 60, 10)).toBe(25);
    expect(panByPixels(10, 50, 0, 60, 10)).toBe(10);
  });
});

describe('pitch window', () => {
  const bounds = { low: 50, high: 70 };
  it('keeps at least five lanes and stays in the bounds', () => {
    expect(clampPitchWindow(bounds, 68, 3)).toEqual({ low: 66, high: 70 });
    expect(zoomPitchWindow(bounds, { low: 58, high: 62 }, 0.5)).toEqual({ low: 58, high: 62 });
    expect(zoomPitchWindow(bounds, { low: 58, high: 62 }, 2)).toEqual({ low: 56, high: 65 });
    expect(zoomPitchWindow({ low: 60, high: 62 }, { low: 60, high: 62 }, 0.5)).toEqual({ low: 60, high: 62 });
    expect(pitchRows({ low: 58.4, high: 61.6 })).toEqual([62, 61, 60, 59, 58]);
  });

  it.each([
    ['no analysis', null, [], [], { low: 48, high: 72 }],
    ['no notes', { notes: [] }, [], [], { low: 48, high: 72 }],
    ['one note at 60', { notes: [note(60)] }, [], [], { low: 58, high: 66 }],
    ['a target above it', { notes: [note(60)] }, [{ noteId: 'n', mode: 'target' as const, midi: 70 }], [], { low: 58, high: 72 }],
    ['a continuing render frame below', { notes: [note(60)] }, [], [0, 0.01].map((t) => ({ timeSeconds: t, frequencyHz: hz(50.5), confidence: 0.9 })), { low: 48, high: 62 }],
    ['a lone render frame is ignored', { notes: [note(60)] }, [], [{ timeSeconds: 0, frequencyHz: hz(40), confidence: 0.9 }], { low: 58, high: 66 }],
    ['frames outside 60..1200 Hz are ignored', { notes: [note(60)] }, [], [0, 0.01].map((t) => ({ timeSeconds: t, frequencyHz: 50, confidence: 0.9 })), { low: 58, high: 66 }],
    // 1200 Hz is MIDI 86.37: its lanes reach 89.
    ['a continuing render frame at 1200 Hz above', { notes: [note(60)] }, [], rendered(1200), { low: 58, high: 89 }],
    ['render frames at 1201 Hz are ignored', { notes: [note(60)] }, [], rendered(1201), { low: 58, high: 66 }],
    // 60 Hz is MIDI 34.51: its lanes reach down to 32.
    ['a continuing render frame at 60 Hz below', { notes: [note(60)] }, [], rendered(60), { low: 32, high: 62 }],
    ['render frames at 59 Hz are ignored', { notes: [note(60)] }, [], rendered(59), { low: 58, high: 66 }],
  ])('defaultPitchBounds: %s', (_name, analysis, overrides, frames, bounds) => {
    expect(defaultPitchBounds(analysis, overrides, frames as PitchFrame[])).toEqual(bounds);
  });
});

describe('ruler', () => {
  it.each([
    [3, 0.5, '00:00.500'],
    [60, 10, '00:10'],
    [200, 30, '00:30'],
  ])('a %d s span ticks every %d s', (span, step, second) => {
    const ticks = timeRulerTicks(0, span);
    expect(ticks[1] - ticks[0]).toBe(step);
    expect(ticks.at(-1)).toBeLessThan(span);
    expect(rulerTicks(0, span, 'time', 120, 0, 4)[1].label).toBe(second);
  });

  it('falls back to time ticks without a tempo', () => {
    expect(rulerTicks(0, 3, 'beats', 0, 0, 4)[1].label).toBe('00:00.500');
  });

  it.each([
    [900, ['1.1', '&', '1.2', '&', '1.3', '&', '1.4', '&']],
    [1000, ['1.1', 'e', '&', 'a', '1.2', 'e', '&', 'a']],
  ])('a 2 s window at 120 BPM on a %d px plot', (width, labels) => {
    const ticks = rulerTicks(0, 2, 'beats', 120, 0, 4, width);
    expect(ticks.slice(0, 8).map((t) => t.label)).toEqual(labels);
    expect(ticks.filter((t) => t.major).map((t) => t.seconds)).toEqual([0]);
    expect(ticks[1]).toMatchObject({ subdivision: true, title: width === 900 ? '1.1 + 2/4 beat' : '1.1 + 1/4 beat' });
  });

  it('a 120 s window shows every 8th bar and every short bar, named by its meter', () => {
    const spec = { meter: { numerator: 4, denominator: 4 }, shortBars: [{ bar: 12, numerator: 3, denominator: 4 }] };
    const ticks = rulerTicks(0, 120, 'beats', 120, 0, spec, 900);
    expect(ticks.slice(0, 4).map((t) => t.label)).toEqual(['1.1', '9.1', '12.1', '17.1']);
    expect(ticks[2].title).toBe('12.1 · 3/4 short bar');
  });

  it.each([
    [2, 120, 900, 4, 2],
    [2, 120, 1000, 4, 4],
    [2, 120, 900, 8, 1],
    [0, 120, 900, 4, 1],
  ])('beatSubdivisions(span %d, %d BPM, %d px, /%d) is %d', (span, bpm, width, denominator, c) => {
    expect(beatSubdivisions(span, bpm, width, denominator)).toBe(c);
  });

  it('bands every other bar, clipped to the window and the song', () => {
    expect(barBands(0, 7, 6.5, 120, 0, 4)).toEqual([{ startSeconds: 2, endSeconds: 4 }, { startSeconds: 6, endSeconds: 6.5 }]);
    expect(barBands(0, 3, 10, 120, 1, 4)).toEqual([{ startSeconds: 0, endSeconds: 1 }]);
  });
});

import { describe, expect, it } from 'vitest';
import {
  centsOffset,
  formatCents,
  formatChannels,
  formatClock,
  formatDuration,
  formatPercent,
  formatSampleRate,
  isBlackKey,
  noteName,
  unmutedOnly,
} from './format';

describe('pitch texts', () => {
  it.each([
    [69, 'A4'],
    [60, 'C4'],
    [61, 'C#4'],
    [-1, 'B-2'],
    [59.5, 'C4'],
    [127, 'G9'],
  ])('noteName(%s) is %s', (midi, name) => expect(noteName(midi)).toBe(name));

  it.each([
    [61, true],
    [60.6, true],
    [64, false],
    [-2, true],
  ])('isBlackKey(%s) is %s', (midi, black) => expect(isBlackKey(midi)).toBe(black));

  it.each([
    [60.12, 12],
    [60.5, -50],
    [59.93, -7],
  ])('centsOffset(%s) is %s', (midi, cents) => expect(centsOffset(midi)).toBe(cents));

  it.each([
    [0, '±0¢'],
    [-0, '±0¢'],
    [12, '+12¢'],
    [-7, '\u22127¢'],
  ])('formatCents(%s) is %s', (cents, text) => expect(formatCents(cents)).toBe(text));
});

describe('time texts', () => {
  it.each<[number | null, boolean, string]>([
    [75.5, true, '01:15.500'],
    [-3, true, '00:00.000'],
    [NaN, false, '--:--'],
    [null, true, '--:--.---'],
    [Infinity, true, '--:--.---'],
    [6000, true, '100:00.000'],
    [59.9996, true, '01:00.000'],
    [65.25, false, '01:05'],
  ])('formatClock(%s, %s) is %s', (seconds, millis, text) => expect(formatClock(seconds, millis)).toBe(text));

  it.each([
    [75.5, '1m 15.5s'],
    [9.25, '9.3s'],
    [0, '0.0s'],
    [60, '1m 0.0s'],
    [0.05, '0.1s'],
  ])('formatDuration(%s) is %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text));
});

describe('other texts', () => {
  it.each([
    [48_000, '48 kHz'],
    [44_100, '44.1 kHz'],
    [22_050, '22.1 kHz'],
  ])('formatSampleRate(%s) is %s', (hz, text) => expect(formatSampleRate(hz)).toBe(text));

  it.each([
    [1, 'Mono'],
    [2, 'Stereo'],
    [6, '6 ch'],
  ])('formatChannels(%s) is %s', (n, text) => expect(formatChannels(n)).toBe(text));

  it('formatPercent rounds to a whole percent', () => {
    expect([formatPercent(0.456), formatPercent(1.3), formatPercent(0)]).toEqual(['46%', '130%', '0%']);
  });

  it('unmutedOnly keeps the unmuted items in order', () => {
    const items = [{ id: 1, mute: true }, { id: 2 }, { id: 3, mute: false }];
    expect(unmutedOnly(items).map((item) => item.id)).toEqual([2, 3]);
  });
});

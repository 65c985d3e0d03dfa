import { describe, expect, it } from 'vitest';
import { formatGain, formatLevel, laneY, shiftGains, volumeLaneScale } from './noteVolume';
import { pageInfo, pageOf } from './paging';
import { limitChange, limitToggle, reductionChange, reductionText } from './vibrato';

describe('volumeLaneScale', () => {
  it.each([
    { name: 'no known levels', notes: [], scale: { low: -48, high: -24 } },
    { name: 'every level below -60 is dropped', notes: [{ level: -70, gain: 0 }, { level: -70, gain: 5 }], scale: { low: -48, high: -24 } },
    { name: '-30 and -28 widen -36..-24 to 18 dB', notes: [{ level: -30, gain: 0 }, { level: -28, gain: 0 }], scale: { low: -42, high: -24 } },
    { name: '-20 and -5', notes: [{ level: -20, gain: 0 }, { level: -5, gain: 0 }], scale: { low: -24, high: 0 } },
    { name: 'an edited level counts too', notes: [{ level: -30, gain: 12 }], scale: { low: -36, high: -12 } },
    { name: 'the foot never drops below -60', notes: [{ level: -59, gain: 0 }, { level: -50, gain: 0 }], scale: { low: -60, high: -42 } },
  ])('$name', ({ notes, scale }) => {
    expect(volumeLaneScale(notes)).toEqual(scale);
  });

  it('maps the scale onto 12..88 px and clamps outside it', () => {
    const scale = { low: -42, high: -24 };
    expect([laneY(-24, scale), laneY(-33, scale), laneY(-42, scale), laneY(-90, scale), laneY(0, scale)]).toEqual([12, 50, 88, 88, 12]);
  });
});

describe('shiftGains', () => {
  const pair = [{ noteId: 'a', gainDb: 11 }, { noteId: 'b', gainDb: 0 }];
  it.each([
    { name: '+11 and 0 dragged up 30 px (+3 dB) rise by 1 dB only', baseline: pair, delta: 30 / 10, gains: [12, 1] },
    { name: 'down is held by the lowest member', baseline: [{ noteId: 'a', gainDb: -11.5 }, { noteId: 'b', gainDb: 2 }], delta: -4, gains: [-12, 1.5] },
    { name: 'the delta is rounded to 0.1 dB', baseline: pair, delta: -0.26, gains: [10.7, -0.3] },
    { name: 'a fine Shift drag of 7 px', baseline: [{ noteId: 'a', gainDb: 0 }], delta: 7 / 50, gains: [0.1] },
    { name: 'a group already at the edge does not move further', baseline: [{ noteId: 'a', gainDb: 12 }], delta: 2, gains: [12] },
    { name: 'a non-finite delta moves nothing', baseline: pair, delta: Number.NaN, gains: [11, 0] },
  ])('$name', ({ baseline, delta, gains }) => {
    const shifted = shiftGains(baseline, delta);
    expect(shifted.map((gain) => gain.gainDb)).toEqual(gains);
    expect(shifted.map((gain) => gain.noteId)).toEqual(baseline.map((gain) => gain.noteId));
  });
});

it.each([
  [1.5, '+1.5 dB'], [0, '0.0 dB'], [-3, '-3.0 dB'], [0.04, '0.0 dB'], [12, '+12.0 dB'],
])('formatGain(%s) is %s', (db, text) => expect(formatGain(db)).toBe(text));

it('levels read in dBFS, or Silence', () => {
  expect([formatLevel(-23.44), formatLevel(null)]).toEqual(['-23.4 dBFS', 'Silence']);
});

describe('paging', () => {
  it.each([
    { total: 41, size: 20, page: 2, text: '41\u201341 of 41', pages: 3 },
    { total: 41, size: 20, page: 0, text: '1\u201320 of 41', pages: 3 },
    { total: 41, size: 20, page: 9, text: '41\u201341 of 41', pages: 3 },
    { total: 120, size: 50, page: 1, text: '51\u2013100 of 120', pages: 3 },
    { total: 0, size: 50, page: 0, text: '0\u20130 of 0', pages: 1 },
  ])('$total notes, page $page of size $size: $text', ({ total, size, page, text, pages }) => {
    const info = pageInfo(total, size, page);
    expect([info.text, info.pages]).toEqual([text, pages]);
  });

  it('the page follows the note it holds', () => {
    expect([pageOf(-1, 20), pageOf(0, 20), pageOf(19, 20), pageOf(40, 20)]).toEqual([0, 0, 0, 2]);
  });
});

describe('vibrato changes', () => {
  const value = { reduction: 0.2, limitCents: null };
  it('reduction and limit drags carry their undo groups; the switch carries none', () => {
    expect(reductionChange(value, 35, 'note-vibrato')).toEqual({ value: { reduction: 0.35, limitCents: null }, group: 'note-vibrato-reduction' });
    expect(limitToggle(value, true)).toEqual({ value: { reduction: 0.2, limitCents: 50 } });
    expect(limitToggle({ reduction: 0.2, limitCents: 120 }, false)).toEqual({ value: { reduction: 0.2, limitCents: null } });
    expect(limitChange(value, 85, 'v')).toEqual({ value: { reduction: 0.2, limitCents: 85 }, group: 'v-limit' });
  });

  it('reads 0 as sung', () => {
    expect([reductionText(0), reductionText(40)]).toEqual(['0% · As sung', '40% less']);
  });
});

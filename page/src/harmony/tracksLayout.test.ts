// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { lengthDifferenceNote, voiceStatusLabel } from './harmonyTexts';
import { harmonyLevelText, panText, percentLevelText, rulerTicks, songSections, sortTrackRows, tracksSummary } from './tracksLayout';

describe('rows', () => {
  it('puts vocals first, then the instrumental, then the voices, keeping the order within a kind', () => {
    const rows = [
      { id: 'instrumental', kind: 'instrumental' as const },
      { id: 'h1', kind: 'harmony' as const },
      { id: 'vocal', kind: 'vocal' as const },
      { id: 'h2', kind: 'harmony' as const },
      { id: 's1', kind: 'vocal' as const },
      { id: 's2', kind: 'vocal' as const },
    ];
    expect(sortTrackRows(rows).map((row) => row.id)).toEqual(['vocal', 's1', 's2', 'instrumental', 'h1', 'h2']);
  });

  it.each([
    [3, true, 2, '3 vocals · Instrumental · 2 harmonies'],
    [1, false, 1, '1 vocal · 1 harmony'],
    [0, false, 0, '0 harmonies'],
  ])('%i vocals, backing %s, %i voices read "%s"', (vocals, backing, voices, text) => expect(tracksSummary(vocals, backing, voices)).toBe(text));
});

describe('ruler', () => {
  it.each([
    [95, 10, '01:30'],
    [101, 15, '01:30'],
    [40, 5, '00:40'],
    [1300, 300, '20:00'],
  ])('a song of %i s has ticks every %i s up to %s', (song, step, last) => {
    const ticks = rulerTicks(song);
    expect(ticks.map((tick) => tick.seconds)).toEqual(Array.from({ length: Math.floor(song / step) + 1 }, (_, i) => i * step));
    expect(ticks.at(-1)!.label).toBe(last);
  });
});

describe('songSections', () => {
  it.each([
    ['a first marker within 0.5 s has no section before it', [{ id: 'a', label: 'Intro', seconds: 0.4 }, { id: 'b', label: 'Verse', seconds: 30 }], ['a:Intro', 'b:Verse']],
    ['a later first marker adds the part before it', [{ id: 'b', label: 'Chorus', seconds: 30 }, { id: 'a', label: 'Verse', seconds: 12 }], ['song-start:Before Verse', 'a:Verse', 'b:Chorus']],
    ['unlabelled markers are numbered in time order', [{ id: 'b', label: '', seconds: 30 }, { id: 'a', label: '', seconds: 12 }], ['song-start:Before the first marker', 'a:Marker 1', 'b:Marker 2']],
    ['no markers, no sections', [], []],
  ])('%s', (_, markers, expected) => expect(songSections(markers).map((s) => `${s.id}:${s.label}`)).toEqual(expected));
});

describe('texts', () => {
  it.each([
    [-0.35, '35 L'],
    [0.35, '35 R'],
    [0, 'Centre'],
    [0.004, 'Centre'],
    [-1, '100 L'],
  ])('pan %f reads "%s"', (pan, text) => expect(panText(pan)).toBe(text));

  it.each([
    [0, '0 dB'],
    [-6, '\u22126 dB'],
    [1.5, '+1.5 dB'],
    [-0.04, '0 dB'],
    [-29.96, '\u221230 dB'],
  ])('level %f reads "%s"', (db, text) => expect(harmonyLevelText(db)).toBe(text));

  it.each([
    [0, '\u2212\u221e dB'],
    [100, '0.0 dB'],
    [200, '6.0 dB'],
    [50, '-6.0 dB'],
  ])('%i %% reads "%s"', (percent, text) => expect(percentLevelText(percent)).toBe(text));

  it.each<[number | null, string | null]>([
    [null, null],
    [0.049, null],
    [-0.049, null],
    [2, 'The file is 2.00 s longer than the recording; the extra end is left out.'],
    [-0.5, 'The file is 0.50 s shorter than the recording; the voice is silent after it ends.'],
    [12.34, 'The file is 12.3 s longer than the recording; the extra end is left out.'],
  ])('a length difference of %s s notes %s', (seconds, note) => expect(lengthDifferenceNote(seconds)).toBe(note));

  it.each([
    ['rendering', false, false, 'Rendering…'],
    ['rendering', true, false, 'Loading…'],
    ['error', false, false, 'Not rendered'],
    ['error', true, false, 'Not loaded'],
    ['ready', true, true, 'Updating…'],
  ] as const)('a %s voice (imported %s, updating %s) reads "%s"', (status, imported, updating, label) =>
    expect(voiceStatusLabel(status, imported, updating)).toBe(label));
});

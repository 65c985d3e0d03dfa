import { describe, expect, it } from 'vitest';
import type { MusicalKey } from '../domain/audio';
import type { ChordQuality, SongChord } from './chordTheory';
import {
  cellId,
  chordName,
  chordTones,
  circleCells,
  keyLabel,
  pickCell,
  romanNumeral,
  spellPitchClass,
  toChordSpans,
  validateChords,
} from './chordTheory';

const key = (tonic: MusicalKey['tonic'], scale: MusicalKey['scale']): MusicalKey => ({ tonic, scale });
const chord = (root: number, quality: ChordQuality) => ({ root, quality });

describe('chord names', () => {
  it.each([
    [1, key('D#', 'minor'), 'Db'],
    [1, key('E', 'minor'), 'C#'],
    [10, key('F', 'major'), 'Bb'],
    [10, null, 'A#'],
    [-2, key('C', 'major'), 'A#'],
    [15, key('G', 'minor'), 'Eb'],
    [6, key('C#', 'chromatic'), 'F#'],
  ])('spells pitch class %i in %j as %s', (pc, k, name) => {
    expect(spellPitchClass(pc, k)).toBe(name);
  });

  it.each([
    [key('A#', 'major'), 'Bb major'],
    [key('F#', 'minor'), 'F# minor'],
    [key('D#', 'minor'), 'Eb minor'],
  ])('labels %j as %s', (k, label) => expect(keyLabel(k)).toBe(label));

  it.each([
    [chord(9, 'm7'), key('C', 'major'), 'Am7'],
    [chord(1, 'maj'), key('D#', 'minor'), 'Db'],
    [chord(3, 'dim'), key('C', 'minor'), 'Ebdim'],
    [chord(7, 'sus4'), null, 'Gsus4'],
    [chord(0, 'add9'), null, 'Cadd9'],
  ])('names %j in %j as %s', (c, k, name) => expect(chordName(c, k)).toBe(name));

  it.each([
    [chord(0, 'maj'), [0, 4, 7]],
    [chord(9, 'm7'), [9, 0, 4, 7]],
    [chord(11, 'dim'), [11, 2, 5]],
    [chord(10, 'add9'), [10, 0, 2, 5]],
  ])('tones of %j', (c, tones) => expect(chordTones(c)).toEqual(tones));

  it.each([
    [chord(6, 'min'), key('D', 'major'), 'iii'],
    [chord(11, 'dim'), key('C', 'major'), 'vii°'],
    [chord(10, 'maj'), key('C', 'major'), null],
    [chord(7, '7'), key('C', 'major'), 'V'],
    [chord(2, 'm7'), key('C', 'major'), 'ii'],
    [chord(0, 'maj'), key('A', 'minor'), 'III'],
    [chord(5, 'maj'), key('A', 'minor'), 'VI'],
    [chord(0, 'maj'), key('C', 'chromatic'), null],
    [chord(0, 'maj'), null, null],
  ])('numeral of %j in %j is %s', (c, k, numeral) => expect(romanNumeral(c, k)).toBe(numeral));

  it('turns chords into the spans harmony requests carry', () => {
    const chords: SongChord[] = [{ start: 1, end: 2, root: 2, quality: 'min', confidence: 0.9 }];
    expect(toChordSpans(chords)).toEqual([{ start: 1, end: 2, root: 2, tones: [2, 5, 9] }]);
  });
});

describe('validateChords', () => {
  const ok = (start: number, end: number, extra: Partial<SongChord> = {}) => ({ start, end, root: 0, quality: 'maj', ...extra });
  it.each([
    ['an empty list', [], true],
    ['touching chords', [ok(0, 1), ok(1, 2, { confidence: 0.5 })], true],
    ['an overlap within 1e-6', [ok(0, 1), ok(1 - 5e-7, 2)], true],
    ['an overlap', [ok(0, 1), ok(0.9, 2)], false],
    ['end not after start', [ok(1, 1)], false],
    ['a first start before -60 s', [ok(-60.5, 1)], false],
    ['a first start at -60 s', [ok(-60, 1)], true],
    ['an end more than 60 s past the recording', [ok(0, 70.01)], false],
    ['an end 60 s past the recording', [ok(0, 70)], true],
    ['root 12', [ok(0, 1, { root: 12 })], false],
    ['a fractional root', [ok(0, 1, { root: 1.5 })], false],
    ['an unknown quality', [ok(0, 1, { quality: 'aug' as ChordQuality })], false],
    ['confidence 1.2', [ok(0, 1, { confidence: 1.2 })], false],
    ['a NaN start', [ok(Number.NaN, 1)], false],
    ['4,000 chords', Array.from({ length: 4000 }, (_, i) => ok(i * 0.01, i * 0.01 + 0.01)), true],
    ['4,001 chords', Array.from({ length: 4001 }, (_, i) => ok(i * 0.01, i * 0.01 + 0.01)), false],
    ['not a list', { 0: ok(0, 1) }, false],
  ])('%s', (_name, list, valid) => expect(validateChords(list, 10)).toBe(valid));
});

describe('circle of fifths', () => {
  const at = (cells: ReturnType<typeof circleCells>, id: string) => cells.find((cell) => cellId(cell) === id);

  it('puts the relative major of A minor at the top, with the numerals around it', () => {
    const cells = circleCells(key('A', 'minor'));
    expect(cells).toHaveLength(36);
    expect(at(cells, 'maj-0')).toEqual({ root: 0, ring: 'maj', step: 0, numeral: 'III' });
    expect(at(cells, 'min-0')).toEqual({ root: 9, ring: 'min', step: 0, numeral: 'i' });
    expect(at(cells, 'dim-0')).toEqual({ root: 11, ring: 'dim', step: 0, numeral: 'ii°' });
    expect(at(cells, 'maj-11')).toMatchObject({ root: 5, numeral: 'VI' });
    expect(at(cells, 'min-11')).toMatchObject({ root: 2, numeral: 'iv' });
    expect(at(cells, 'maj-1')).toMatchObject({ root: 7, numeral: 'VII' });
    expect(cells.filter((cell) => cell.numeral).map(cellId)).toEqual(['maj-0', 'maj-1', 'maj-11', 'min-0', 'min-1', 'min-11', 'dim-0']);
  });

  it.each([
    ['no key', null],
    ['a chromatic key', key('E', 'chromatic')],
  ])('starts at C without numerals for %s', (_name, k) => {
    const cells = circleCells(k);
    expect(at(cells, 'maj-0')?.root).toBe(0);
    expect(at(cells, 'maj-1')?.root).toBe(7);
    expect(cells.every((cell) => cell.numeral === null)).toBe(true);
  });

  it.each([
    ['C7 on the E minor cell', chord(0, '7'), { root: 4, ring: 'min' as const }, chord(4, 'min')],
    ['Am7 on the E minor cell', chord(9, 'm7'), { root: 4, ring: 'min' as const }, chord(4, 'm7')],
    ['Cmaj7 on the G major cell', chord(0, 'maj7'), { root: 7, ring: 'maj' as const }, chord(7, 'maj7')],
    ['Am on the B diminished cell', chord(9, 'min'), { root: 11, ring: 'dim' as const }, chord(11, 'dim')],
    ['Bdim on the D major cell', chord(11, 'dim'), { root: 2, ring: 'maj' as const }, chord(2, 'maj')],
  ])('picking: %s', (_name, edited, cell, picked) => expect(pickCell(edited, cell)).toEqual(picked));
});

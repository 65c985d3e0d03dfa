// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  type HarmonyVoice,
  harmonyDisplayName,
  harmonyGain,
  harmonyKey,
  importedHarmonyVoice,
  intervalLabel,
  localId,
  newHarmonyVoice,
  validateHarmonies,
} from './harmonyVoice';

const generated = (id: string, patch: Partial<HarmonyVoice> = {}): HarmonyVoice => ({
  id, name: '', steps: 2, levelDb: -6, pan: 0, mute: false, solo: false, offSections: [], ...patch,
});
const imported = (id: string, fileId: string, patch: Partial<HarmonyVoice> = {}): HarmonyVoice =>
  generated(id, { steps: 0, source: { fileId, fileName: 'take.wav' }, ...patch });
const RVC = { modelKey: 'rvc1-0123456789abcdef', modelName: 'Anna' };

describe('intervalLabel', () => {
  it.each([
    [2, 'Third above'],
    [-3, 'Fourth below'],
    [-7, 'Octave below'],
    [6, '+6 steps'],
    [-6, '-6 steps'],
    [0, '0 steps'],
  ])('%i steps read "%s"', (steps, label) => expect(intervalLabel(steps)).toBe(label));
});

describe('new voices', () => {
  it('alternate left and right by the number of voices already panned off centre', () => {
    const first = newHarmonyVoice([], 2, 'h1');
    const second = newHarmonyVoice([first], -2, 'h2', true);
    expect([first.pan, second.pan]).toEqual([-0.35, 0.35]);
    expect(second).toMatchObject({ name: 'Third below', steps: -2, levelDb: -6, mute: false, solo: false, offSections: [], followChords: true });
    const oneCentred = [{ ...first, pan: 0 }, second];
    expect(newHarmonyVoice(oneCentred, 4, 'h3').pan).toBe(0.35);
    const bothCentred = oneCentred.map((voice) => ({ ...voice, pan: 0 }));
    expect(newHarmonyVoice(bothCentred, 4, 'h3').pan).toBe(-0.35);
    expect(validateHarmonies([first, second])).toBe(true);
  });

  it.each([
    ['take.final.wav', 'take.final'],
    ['.wav', 'Imported harmony'],
    ['plain', 'plain'],
    [`${'x'.repeat(90)}.wav`, 'x'.repeat(80)],
  ])('an imported file "%s" is named "%s"', (fileName, name) => {
    const voice = importedHarmonyVoice([generated('h1', { pan: -0.35 })], 'h2', { fileId: 'f1', fileName });
    expect(voice).toMatchObject({ name, steps: 0, pan: 0.35, levelDb: -6, followChords: false, source: { fileId: 'f1', fileName } });
    expect(validateHarmonies([voice])).toBe(true);
  });

  it('local ids carry the prefix, the time in base 36 and four random characters', () => {
    const before = Date.now();
    const id = localId('h');
    const stamp = parseInt(id.slice(1, -4), 36);
    expect(id).toMatch(/^h[0-9a-z]+[0-9a-z]{4}$/);
    expect(stamp).toBeGreaterThanOrEqual(before);
    expect(stamp).toBeLessThanOrEqual(Date.now());
  });
});

describe('validateHarmonies', () => {
  it('accepts a full list of generated, imported and converted voices', () => {
    const voices = [
      ...Array.from({ length: 6 }, (_, i) => generated(`h${i}`, { steps: i % 2 ? -14 : 14, followChords: i === 0 })),
      generated('h6', { rvc: RVC, levelDb: -60, pan: 1 }),
      imported('h7', 'f1', { levelDb: 12, pan: -1, offSections: ['song-start'] }),
    ];
    expect(validateHarmonies(voices)).toBe(true);
  });

  it.each<[string, unknown]>([
    ['nine voices', Array.from({ length: 9 }, (_, i) => generated(`h${i}`))],
    ['two voices with one id', [generated('h1'), generated('h1', { steps: 3 })]],
    ['two imported voices with one file', [imported('h1', 'f1'), imported('h2', 'f1')]],
    ['an imported voice with steps', [imported('h1', 'f1', { steps: 2 })]],
    ['a generated voice with 15 steps', [generated('h1', { steps: 15 })]],
    ['a generated voice with 0 steps', [generated('h1', { steps: 0 })]],
    ['a fractional step count', [generated('h1', { steps: 2.5 })]],
    ['an imported voice with a model', [imported('h1', 'f1', { rvc: RVC })]],
    ['a source with a third key', [imported('h1', 'f1', { source: { fileId: 'f1', fileName: 'a.wav', path: '/x' } as never })]],
    ['a model with a third key', [generated('h1', { rvc: { ...RVC, extra: 1 } as never })]],
    ['an upper-case model key', [generated('h1', { rvc: { ...RVC, modelKey: 'rvc1-0123456789ABCDEF' } })]],
    ['an id with a blank', [generated('h 1')]],
    ['a name of 81 characters', [generated('h1', { name: 'n'.repeat(81) })]],
    ['a level above 12 dB', [generated('h1', { levelDb: 12.5 })]],
    ['a pan past the right', [generated('h1', { pan: 1.01 })]],
    ['an empty section id', [generated('h1', { offSections: [''] })]],
    ['a follow flag that is text', [generated('h1', { followChords: 'yes' as never })]],
    ['a voice that is a list', [[]]],
    ['a list that is a record', { h1: generated('h1') }],
  ])('refuses %s', (_, value) => expect(validateHarmonies(value)).toBe(false));
});

describe('names, gain and key', () => {
  it.each([
    ['its own name', generated('h1', { name: 'High' }), 'High'],
    ['the interval of a nameless generated voice', generated('h1', { steps: -4 }), 'Fifth below'],
    ['the file of a nameless imported voice', imported('h1', 'f1'), 'take.wav'],
  ])('a voice shows %s', (_, voice, name) => expect(harmonyDisplayName(voice)).toBe(name));

  it.each([
    [0, 1],
    [-6, 10 ** (-6 / 20)],
    [6, 10 ** (6 / 20)],
    [-60, 0],
    [-59.5, 10 ** (-59.5 / 20)],
  ])('%f dB is a gain of %f', (levelDb, gain) => expect(harmonyGain({ levelDb })).toBeCloseTo(gain, 12));

  it('takes the override, else the first candidate, else none', () => {
    const candidates = [{ key: { tonic: 'A' as const, scale: 'minor' as const }, confidence: 0.8 }];
    expect(harmonyKey({ tonic: 'C', scale: 'major' }, candidates)).toEqual({ tonic: 'C', scale: 'major' });
    expect(harmonyKey(null, candidates)).toEqual({ tonic: 'A', scale: 'minor' });
    expect(harmonyKey(undefined, [])).toBeNull();
  });
});

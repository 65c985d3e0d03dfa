import { describe, expect, it } from 'vitest';
import type { SungNote } from '../domain/audio';
import { sungNote as note, sungOnly } from '../testing/notes';
import type { DisplayedNote } from './noteLayers';
import { OUTLINE_GREY, noteLabels, openingIndicator, outlineColour } from './plotOverlays';
import { degreeColour } from './scaleColours';
import { keyLane, timelineLabel, correctedSwitchTitle } from './plotTexts';

const targeted = (n: SungNote, midi: number): DisplayedNote => {
  const target = { ...n, measuredMidi: midi };
  return { original: n, corrected: null, target, active: { note: target, height: 14 }, offset: null, effective: target };
};
const cMajor = { tonic: 'C', scale: 'major' } as const;
const window8 = { start: 0, span: 8 };

describe('opening indicator', () => {
  it.each([
    ['the default 300 ms of a 1 s note', note('a', 1, 2, 60), undefined, window8, { fraction: 0.3, endVisible: true }],
    ['an opening longer than the note', note('a', 1, 1.2, 60), 500, window8, { fraction: 1, endVisible: true }],
    ['a note cut by the window', note('a', 1, 2, 60), 400, { start: 1.2, span: 8 }, { fraction: 0.25, endVisible: true }],
    ['an opening before the window', note('a', 1, 3, 60), 100, { start: 1.5, span: 8 }, null],
  ])('%s', (_name, n, ms, time, expected) => {
    const shade = openingIndicator(n, ms, time);
    if (expected === null) expect(shade).toBeNull();
    else expect(shade).toEqual({ fraction: expect.closeTo(expected.fraction, 9), endVisible: expected.endVisible });
  });
});

describe('outline colour', () => {
  it.each([
    ['the sung layer', sungOnly(note('a', 0, 1, 64)), OUTLINE_GREY],
    ['a target on a degree', targeted(note('a', 0, 1, 63.7), 64), degreeColour(2)],
    ['a target outside the scale', targeted(note('a', 0, 1, 63.7), 63), OUTLINE_GREY],
  ])('%s', (_name, shown, colour) => {
    expect(outlineColour(shown, cMajor)).toBe(colour);
  });

  it('uses the target colour without a key', () => {
    expect(outlineColour(targeted(note('a', 0, 1, 63.7), 64), null)).toBe('var(--corrected)');
  });
});

describe('note labels', () => {
  const pitch = { low: 55, high: 70 };
  it('labels a note with its gain, and leaves out notes too narrow, off the lanes or at long spans', () => {
    const shown = [
      sungOnly(note('wide', 1, 2, 60)),
      sungOnly(note('narrow', 3, 3.25, 62)),
      sungOnly(note('high', 4, 5, 70.6)),
      targeted(note('loud', 5, 6, 63.7), 64),
      sungOnly(note('quiet', 6, 7, 65)),
    ];
    const gains = [
      { noteId: 'loud', gainDb: 1.5 },
      { noteId: 'quiet', gainDb: -2 },
      { noteId: 'wide', gainDb: 0 },
    ];
    const labels = noteLabels(shown, window8, pitch, gains);
    expect(labels.map((label) => label.text)).toEqual(['C4', 'E4 · +1.5 dB', 'F4 · -2 dB']);
    expect(labels[0]).toMatchObject({ left: 0.125, centre: 10.5 / 16 });
    expect(noteLabels(shown, { start: 0, span: 16.01 }, pitch, gains)).toEqual([]);
  });
});

describe('texts around the plot', () => {
  it('summarises the timeline', () => {
    const base = { start: 0, end: 8, showOriginal: true, showCorrected: true, renderPitch: null, musicalKey: null, overrideCount: 0 };
    expect(timelineLabel({ ...base, noteCount: null })).toBe('Pitch timeline, empty');
    const stale = { audio: {} as never, frames: [], stale: true };
    expect(timelineLabel({ ...base, noteCount: 5, renderPitch: stale, musicalKey: cMajor, overrideCount: 2 })).toBe(
      'Pitch timeline from 00:00.000 to 00:08.000, with 5 sung notes, original pitch visible, previous corrected pitch visible, C major highlighted, 2 with your decisions',
    );
  });

  it.each([
    ['guides', { audio: {} as never, frames: [], stale: false }, 1, 'Edited pitch preview · Measured pitch follows the applied correction'],
    ['a stale render', { audio: {} as never, frames: [], stale: true }, 0, 'Corrected pitch follows the applied correction'],
    ['no voiced frame', { audio: {} as never, frames: [{ timeSeconds: 0, frequencyHz: null, confidence: 0 }], stale: false }, 0, 'No voiced pitch detected in the corrected recording'],
    ['nothing special', null, 0, 'Show corrected pitch'],
  ])('titles the corrected switch for %s', (_name, renderPitch, guides, title) => {
    expect(correctedSwitchTitle(renderPitch, guides)).toBe(title);
  });

  it.each([
    [64, cMajor, 'E4 · Mi'],
    [63, cMajor, 'D#4'],
    [60, { tonic: 'C', scale: 'chromatic' } as const, 'C4'],
  ])('titles lane %d', (midi, key, title) => {
    expect(keyLane(midi, key).title).toBe(title);
  });
});

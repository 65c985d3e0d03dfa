import { describe, expect, it } from 'vitest';
import type { SungNote } from '../domain/audio';
import { initialSettings, type VocalSettings } from '../domain/session';
import {
  applySelectionEdit,
  dragAxis,
  loopSelection,
  pitchChoices,
  pitchFromDrag,
  resetPitch,
  resetTiming,
  shiftGroup,
  timingBounds,
} from './noteOperations';

const note = (id: string, startSeconds: number, endSeconds: number, measuredMidi = 60): SungNote => ({
  id,
  startSeconds,
  endSeconds,
  measuredMidi,
  confidence: 1,
});

const settings = (extra: Partial<VocalSettings> = {}): VocalSettings => ({ ...initialSettings, ...extra });

describe('gesture helpers', () => {
  it.each([
    [5, -5, null],
    [6, 6, 'pitch'],
    [-7, 6, 'time'],
    [0, -6, 'pitch'],
  ] as const)('dragAxis(%d, %d) is %s', (dx, dy, axis) => {
    expect(dragAxis(dx, dy)).toBe(axis);
  });

  it.each([
    [1.2, [0, 1, 2, 3]],
    [126.5, [125, 126, 127]],
    [60, [58, 59, 60, 61, 62]],
    [60.3, [59, 60, 61, 62]],
  ])('pitchChoices(%d)', (measured, choices) => {
    expect(pitchChoices(measured)).toEqual(choices);
  });

  it('pitchFromDrag raises the pitch upward and stays within the choices', () => {
    expect(pitchFromDrag(60, -20, 200, 20, 60)).toBe(62);
    expect(pitchFromDrag(60, -100, 200, 20, 60)).toBe(62);
    expect(pitchFromDrag(60, 30, 200, 20, 60)).toBe(58);
    expect(pitchFromDrag(63.4, 0, 1, 1, 60.3)).toBe(62);
  });
});

describe('timingBounds', () => {
  it('keeps a lone note inside the recording', () => {
    const lone = note('a', 0.2, 9.9);
    expect(timingBounds(lone, [lone], [], 10)).toEqual({ min: -0.2, max: expect.closeTo(0.1, 12) });
  });

  it('sees neighbours where their own moves and lengths put them', () => {
    const prev = note('p', 0, 1);
    const self = note('n', 1.1, 1.5);
    const next = note('x', 1.8, 2.2);
    const bounds = timingBounds(
      self,
      [prev, self, next],
      [{ noteId: 'p', offsetSeconds: 0.2 }, { noteId: 'x', offsetSeconds: -0.1 }],
      10,
      [{ noteId: 'n', durationSeconds: 0.5 }],
    );
    // The previous note now ends at 1.2, after this note's start: min is positive.
    expect(bounds.min).toBeCloseTo(0.1, 12);
    expect(bounds.max).toBeCloseTo(0.1, 12);
  });
});

describe('shiftGroup', () => {
  const notes = [note('a', 1, 2, 60), note('b', 2, 3, 64), note('c', 3.2, 4, 60)];
  const poses = [
    { noteId: 'a', midi: 60, offset: 0 },
    { noteId: 'b', midi: 63.4, offset: 0 },
  ];

  it('moves adjacent selected notes together, limited by the unselected ones only', () => {
    const moved = shiftGroup(poses, notes, [], 10, 'time', 0.4);
    expect(moved.map((pose) => pose.offset)).toEqual([0.2, 0.2].map((v) => expect.closeTo(v, 12)));
  });

  it('stops every note when one reaches the edge of its own choices', () => {
    // b may rise to 66 from 63, i.e. +3; a only +2.
    expect(shiftGroup(poses, notes, [], 10, 'pitch', 5).map((pose) => pose.midi)).toEqual([62, 65]);
  });

  it('returns the very same list when nothing moves', () => {
    expect(shiftGroup(poses, notes, [], 10, 'pitch', 0.3)).toBe(poses);
    expect(shiftGroup([], notes, [], 10, 'time', 1)).toEqual([]);
  });
});

describe('loopSelection', () => {
  const notes = [note('a', 2.9, 3.01), note('b', 3.04, 4), note('c', 9.9, 10)];
  it.each([
    ['widens a short drag forward', 3.0, 3.02, 60, [3.0, 3.05], ['a', 'b']],
    ['widens backward at the end', 9.99, 10.0, 10, [9.95, 10.0], ['c']],
    ['reads a backward drag', 4, 3.5, 10, [3.5, 4], ['b']],
  ])('%s', (_name, from, to, duration, range, ids) => {
    const loop = loopSelection(notes, from, to, duration)!;
    expect([loop.range.startSeconds, loop.range.endSeconds]).toEqual(range.map((v) => expect.closeTo(v, 9)));
    expect(loop.ids).toEqual(ids);
  });

  it.each([
    ['a drag under 1 ms', 3, 3.0009, 10],
    ['a recording under 50 ms', 0, 0.04, 0.04],
    ['a non-finite end', 0, Number.NaN, 10],
  ])('selects nothing for %s', (_name, from, to, duration) => {
    expect(loopSelection(notes, from, to, duration)).toBeNull();
  });
});

describe('resets', () => {
  it('resets one note to its sung pitch, keeping gain and timing', () => {
    const before = settings({
      noteOverrides: [{ noteId: 'a', mode: 'target', midi: 62 }, { noteId: 'b', mode: 'unchanged' }],
      noteCorrection: [{ noteId: 'a', amount: 0.5 }],
      noteGain: [{ noteId: 'a', gainDb: 3 }],
      noteTiming: [{ noteId: 'a', offsetSeconds: 0.1 }],
    });
    const after = resetPitch(before, 'a');
    expect(after.noteOverrides).toEqual([{ noteId: 'b', mode: 'unchanged' }, { noteId: 'a', mode: 'unchanged' }]);
    expect(after.noteCorrection).toEqual([]);
    expect(after.noteGain).toBe(before.noteGain);
    expect(after.noteTiming).toBe(before.noteTiming);
    expect('noteAttacks' in after).toBe(false);
  });

  it('resets the whole vocal, turning vibrato reduction off', () => {
    const after = resetPitch(
      settings({ correctionAmount: 0.8, vibrato: { reduction: 0.7, limitCents: 30 }, vibratoAmount: 0.2, preserveVibrato: false }),
    );
    expect(after).toMatchObject({
      correctionAmount: 0,
      noteOverrides: [],
      noteCorrection: [],
      vibrato: { reduction: 0, limitCents: null },
      vibratoAmount: 1,
      preserveVibrato: true,
    });
  });

  it('resets timing and turns phrase moves off only when they exist', () => {
    expect('quantization' in resetTiming(settings())).toBe(false);
    const q = { enabled: true, bpm: 96, phaseSeconds: 0.2, subdivision: 8, strength: 0.5 };
    expect(resetTiming(settings({ quantization: q, noteTiming: [{ noteId: 'a', offsetSeconds: 1 }] }))).toMatchObject({
      quantization: { ...q, enabled: false },
      noteTiming: [],
      noteLengths: [],
    });
  });
});

describe('applySelectionEdit', () => {
  const base = settings({
    noteOverrides: [{ noteId: 'a', mode: 'target', midi: 62 }, { noteId: 'b', mode: 'unchanged' }],
    noteGain: [{ noteId: 'a', gainDb: 2 }, { noteId: 'c', gainDb: -1 }],
    noteTiming: [{ noteId: 'a', offsetSeconds: 0.1 }],
    noteLengths: [{ noteId: 'a', durationSeconds: 0.4 }],
    noteAttacks: [{ noteId: 'a', amount: 0.5, shiftCents: 10, durationMs: 200 }],
  });

  it.each([
    ['volume 0 drops gains and adds none', { kind: 'volume', ids: ['a', 'c'], gainDb: 0 }, { noteGain: [] }],
    ['volume 15 dB stores +12', { kind: 'volume', ids: ['b'], gainDb: 15 }, {
      noteGain: [{ noteId: 'a', gainDb: 2 }, { noteId: 'c', gainDb: -1 }, { noteId: 'b', gainDb: 12 }],
    }],
    ['volumeBatch clamps and lets a later entry win', { kind: 'volumeBatch', gains: [
      { noteId: 'b', gainDb: 1 }, { noteId: 'c', gainDb: 0 }, { noteId: 'b', gainDb: -20 },
    ] }, { noteGain: [{ noteId: 'a', gainDb: 2 }, { noteId: 'b', gainDb: -12 }] }],
    ['correction keeps targets and lifts "unchanged" marks', { kind: 'correction', ids: ['a', 'b'], amount: 1.5 }, {
      noteOverrides: [{ noteId: 'a', mode: 'target', midi: 62 }],
      noteCorrection: [{ noteId: 'a', amount: 1 }, { noteId: 'b', amount: 1 }],
    }],
    ['originalTimingLength stores explicit zeros', { kind: 'originalTimingLength', ids: ['b', 'a'] }, {
      noteTiming: [{ noteId: 'b', offsetSeconds: 0 }, { noteId: 'a', offsetSeconds: 0 }],
      noteLengths: [],
    }],
    ['automaticTiming keeps lengths', { kind: 'automaticTiming', ids: ['a'] }, {
      noteTiming: [], noteLengths: [{ noteId: 'a', durationSeconds: 0.4 }],
    }],
    ['opening overlays defaults, the entry, then the patch', { kind: 'opening', ids: ['a', 'b'], patch: { durationMs: 500 } }, {
      noteAttacks: [
        { noteId: 'a', amount: 0.5, shiftCents: 10, durationMs: 500 },
        { noteId: 'b', amount: 0, shiftCents: 0, durationMs: 500 },
      ],
    }],
    ['pitch replaces in the edit order', { kind: 'pitch', overrides: [{ noteId: 'b', mode: 'target', midi: 59 }] }, {
      noteOverrides: [{ noteId: 'a', mode: 'target', midi: 62 }, { noteId: 'b', mode: 'target', midi: 59 }],
    }],
    ['originalPitch marks each note unchanged', { kind: 'originalPitch', ids: ['a'] }, {
      noteOverrides: [{ noteId: 'b', mode: 'unchanged' }, { noteId: 'a', mode: 'unchanged' }],
      noteAttacks: [],
    }],
    ['automaticPitch forgets the decisions', { kind: 'automaticPitch', ids: ['a', 'b'] }, { noteOverrides: [], noteAttacks: [] }],
    ['vibrato replaces the set', { kind: 'vibrato', ids: ['b'], value: { reduction: 0.5, limitCents: null } }, {
      noteVibrato: [{ noteId: 'b', reduction: 0.5, limitCents: null }],
    }],
  ] as const)('%s', (_name, edit, expected) => {
    expect(applySelectionEdit(base, edit as never)).toMatchObject(expected);
  });

  it.each([
    { kind: 'volume', ids: ['a'], gainDb: 2 },
    { kind: 'volume', ids: ['b'], gainDb: 0 },
    { kind: 'volumeBatch', gains: [{ noteId: 'a', gainDb: 2 }, { noteId: 'b', gainDb: 0 }] },
  ] as const)('returns the same value for a volume edit that changes nothing: %j', (edit) => {
    expect(applySelectionEdit(base, edit as never)).toBe(base);
  });

  it('leaves absent lists absent when only removing', () => {
    const after = applySelectionEdit(settings(), { kind: 'resetVibrato', ids: ['a'] });
    expect('noteVibrato' in after).toBe(false);
  });
});

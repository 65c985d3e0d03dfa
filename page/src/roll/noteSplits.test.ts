import { describe, expect, it } from 'vitest';
import type { SungNote } from '../domain/audio';
import { effectiveNotes } from '../domain/noteEdits';
import { initialSettings, type VocalSettings } from '../domain/session';
import { mergeCandidate, mergeWithNext, noteLabel, numberNotes, removeNoteEdits, splitNote } from './noteSplits';

const detected: SungNote[] = Array.from({ length: 8 }, (_, i) => ({
  id: `n${i + 1}`,
  startSeconds: i,
  endSeconds: i + 0.8,
  measuredMidi: 60,
  confidence: 1,
}));
const numbers = numberNotes(detected);
const shown = (settings: VocalSettings) => {
  const result = effectiveNotes(detected, [], settings.noteSplits, settings.noteMerges);
  if (!result.ok) throw new Error(result.message);
  return result.notes;
};
const labels = (settings: VocalSettings) => shown(settings).slice(6).map((note) => noteLabel(note.id, numbers));
const base = (extra: Partial<VocalSettings> = {}): VocalSettings => ({ ...initialSettings, ...extra });
const split7 = (settings: VocalSettings) => splitNote(settings, shown(settings), 'n7', 6.4)!;

describe('noteLabel', () => {
  it.each([
    ['n7', '7'],
    ['n7:a', '7a'],
    ['n7:b:a', '7ba'],
    ['n7+n8', '7+8'],
    ['n7:b+n8', '7b+8'],
    ['other', 'other'],
  ])('%s reads %s', (id, label) => {
    expect(noteLabel(id, numbers)).toBe(label);
  });
});

describe('splitNote', () => {
  it.each([
    [0.03, false],
    [0.04, true],
    [0.76, true],
    [0.77, false],
  ])('a cut %d s into the note succeeds: %s', (into, ok) => {
    expect(splitNote(base(), detected, 'n7', 6 + into) !== null).toBe(ok);
  });

  it('drops every decision but the volume, which both parts keep', () => {
    const after = split7(
      base({
        noteOverrides: [{ noteId: 'n7', mode: 'target', midi: 62 }],
        noteTiming: [{ noteId: 'n7', offsetSeconds: 0.1 }],
        noteLengths: [{ noteId: 'n7', durationSeconds: 0.5 }],
        noteGain: [{ noteId: 'n7', gainDb: 3 }, { noteId: 'n1', gainDb: -2 }],
      }),
    );
    expect(after).toMatchObject({
      noteOverrides: [],
      noteTiming: [],
      noteLengths: [],
      noteGain: [{ noteId: 'n1', gainDb: -2 }, { noteId: 'n7:a', gainDb: 3 }, { noteId: 'n7:b', gainDb: 3 }],
      noteSplits: [{ noteId: 'n7', atSeconds: 6.4 }],
    });
    expect(labels(after)).toEqual(['7a', '7b', '8']);
    expect('noteGain' in split7(base())).toBe(false);
  });

  it('refuses a merged note and a missing one', () => {
    const merged = mergeWithNext(base(), detected, 'n7')!;
    expect(splitNote(merged, shown(merged), 'n7+n8', 6.4)).toBeNull();
    expect(splitNote(base(), detected, 'n9', 6.4)).toBeNull();
  });
});

describe('mergeWithNext', () => {
  it('rejoins a split note instead of recording a merge', () => {
    const parts = split7(base({ noteGain: [{ noteId: 'n7', gainDb: 1 }] }));
    expect(mergeCandidate(shown(parts), 'n7:a')).toMatchObject({ id: 'n7', rejoins: 'n7' });
    const after = mergeWithNext(parts, shown(parts), 'n7:a')!;
    expect(after.noteSplits).toEqual([]);
    expect(after.noteMerges).toBeUndefined();
    expect(after.noteGain).toEqual([{ noteId: 'n7', gainDb: 1 }]);
    expect(labels(after)).toEqual(['7', '8']);
  });

  it('merges a second part with the next note', () => {
    const parts = split7(base());
    const after = mergeWithNext(parts, shown(parts), 'n7:b')!;
    expect(after.noteMerges).toEqual([{ noteIds: ['n7:b', 'n8'] }]);
    expect(labels(after)).toEqual(['7a', '7b+8']);
  });

  it('cannot rejoin once the second part was split again', () => {
    const parts = split7(base());
    const twice = splitNote(parts, shown(parts), 'n7:b', 6.6)!;
    expect(mergeCandidate(shown(twice), 'n7:a')).toMatchObject({ id: 'n7:a+n7:b:a', rejoins: null });
    const after = mergeWithNext(twice, shown(twice), 'n7:a')!;
    expect(labels(after)[0]).toBe('7a+7ba');
  });

  it.each([
    ['+2 dB against none', [{ noteId: 'n1', gainDb: 2 }], null],
    ['−1.5 dB with −1.5 dB', [{ noteId: 'n1', gainDb: -1.5 }, { noteId: 'n2', gainDb: -1.5 }], [{ noteId: 'n1+n2', gainDb: -1.5 }]],
  ])('volumes %s', (_name, noteGain, expected) => {
    const after = mergeWithNext(base({ noteGain }), detected, 'n1');
    expect(after && after.noteGain).toEqual(expected);
  });

  it('refuses the last note', () => {
    expect(mergeWithNext(base(), detected, 'n8')).toBeNull();
  });
});

describe('removeNoteEdits', () => {
  it('touches only the per-note lists, and leaves absent ones absent', () => {
    const before = base({
      noteSplits: [{ noteId: 'n1', atSeconds: 0.4 }],
      noteCorrection: [{ noteId: 'n1', amount: 1 }, { noteId: 'n2', amount: 0 }],
      markers: [{ id: 'm', label: 'Verse', seconds: 1 }],
    });
    const after = removeNoteEdits(before, ['n1']);
    expect(after.noteCorrection).toEqual([{ noteId: 'n2', amount: 0 }]);
    expect(after.noteSplits).toBe(before.noteSplits);
    expect(after.markers).toBe(before.markers);
    expect('noteVibrato' in after).toBe(false);
  });
});

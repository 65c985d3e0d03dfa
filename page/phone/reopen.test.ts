import { describe, expect, it } from 'vitest';
import type { PitchAnalysis } from '../src/domain/audio';
import { initialSettings, type VocalSettings } from '../src/domain/session';
import { analysisOf, recording } from '../src/testing/sessions';
import { carryEdits } from './reopen';

// The sentences the user reads, written out: a changed text must fail here.
const NOTES_DO_NOT_MATCH = 'Session notes do not match this audio. The vocal was loaded; saved edits were not applied.';
const SETTINGS_DAMAGED = 'The saved correction settings are damaged.';

const audio = recording(30);
/** The same notes as a fresh engine would number them: other ids, same order. */
const renumbered = (analysis: PitchAnalysis, prefix: string): PitchAnalysis => ({
  ...analysis,
  notes: analysis.notes.map((note, i) => ({ ...note, id: `${prefix}${i + 1}` })),
});

describe('carrying saved edits onto a fresh analysis', () => {
  it('refuses when the note counts differ (40 stored against 41 now)', () => {
    const stored = { analysis: analysisOf(audio, 40), settings: initialSettings };
    expect(carryEdits(stored, analysisOf(audio, 41))).toEqual({ ok: false, error: NOTES_DO_NOT_MATCH });
  });

  it('refuses a stored analysis without a note list', () => {
    const stored = { analysis: { analysisId: 'a' } as unknown as PitchAnalysis, settings: initialSettings };
    expect(carryEdits(stored, analysisOf(audio, 3))).toEqual({ ok: false, error: NOTES_DO_NOT_MATCH });
  });

  it('maps ids by position in every string of the settings, and leaves other strings alone', () => {
    const stored = analysisOf(audio, 10);
    const fresh = renumbered(stored, 'note-');
    const settings: VocalSettings = {
      ...initialSettings,
      noteTiming: [{ noteId: 'n8', offsetSeconds: 0.2 }],
      noteOverrides: [{ mode: 'target', noteId: 'n3', midi: 64 }],
      noteMerges: [{ noteIds: ['n4', 'n5'] }],
      harmonyChordNotes: ['n1', 'n2'],
      harmonyHoldNotes: ['n6'],
      markers: [{ id: 'm1', label: 'Chorus', seconds: 2 }],
    };
    const carried = carryEdits({ analysis: stored, settings }, fresh);
    expect(carried).toEqual({
      ok: true,
      settings: {
        ...settings,
        noteTiming: [{ noteId: 'note-8', offsetSeconds: 0.2 }],
        noteOverrides: [{ mode: 'target', noteId: 'note-3', midi: 64 }],
        noteMerges: [{ noteIds: ['note-4', 'note-5'] }],
        harmonyChordNotes: ['note-1', 'note-2'],
        harmonyHoldNotes: ['note-6'],
      },
    });
  });

  it('maps ids that trade places between the two analyses', () => {
    const stored = analysisOf(audio, 2);
    const fresh = { ...stored, notes: [{ ...stored.notes[0], id: 'n2' }, { ...stored.notes[1], id: 'n1' }] };
    const settings = { ...initialSettings, noteTiming: [{ noteId: 'n1', offsetSeconds: 0.1 }, { noteId: 'n2', offsetSeconds: -0.1 }] };
    const carried = carryEdits({ analysis: stored, settings }, fresh);
    expect(carried.ok && carried.settings.noteTiming).toEqual([
      { noteId: 'n2', offsetSeconds: 0.1 },
      { noteId: 'n1', offsetSeconds: -0.1 },
    ]);
  });

  it.each([
    ['noteOverrides is not a list', { ...initialSettings, noteOverrides: 'none' }],
    ['correctionAmount is not a number', { ...initialSettings, correctionAmount: '0.5' }],
    ['correctionAmount is not finite', { ...initialSettings, correctionAmount: null }],
    ['settings are not an object', 7],
  ])('refuses damaged settings: %s', (_name, settings) => {
    const analysis = analysisOf(audio, 2);
    expect(carryEdits({ analysis, settings }, analysis)).toEqual({ ok: false, error: SETTINGS_DAMAGED });
  });
});

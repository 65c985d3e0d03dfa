import { describe, expect, it } from 'vitest';
import type { NoteMerge, NoteSplit, PitchFrame, SungNote } from './audio';
import fixtureText from './noteEdits.fixture?raw';
import { effectiveNotes } from './noteEdits';

// The same table the core's tests read, so the piano roll and the renderer cannot drift.
type Fixture = {
  analyses: { name: string; notes: SungNote[]; frames: PitchFrame[] }[];
  cases: { name: string; analysis: string; splits: NoteSplit[]; merges: NoteMerge[]; notes?: SungNote[]; error?: string }[];
};

const fixture = JSON.parse(fixtureText) as Fixture;

// An absent suggestion is written as null in the table; the derivation may leave the key out.
const suggestion = (note: SungNote) => note.suggestedMidi ?? null;

describe('effectiveNotes against the shared fixture', () => {
  it.each(fixture.cases)('$name', ({ analysis, splits, merges, notes, error }) => {
    const source = fixture.analyses.find((a) => a.name === analysis);
    expect(source).toBeDefined();
    const result = effectiveNotes(source!.notes, source!.frames, splits, merges);
    if (error !== undefined) {
      expect(result).toEqual({ ok: false, message: error });
      return;
    }
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.notes.map((n) => [n.id, n.startSeconds, n.endSeconds, suggestion(n)])).toEqual(
      notes!.map((n) => [n.id, n.startSeconds, n.endSeconds, suggestion(n)]),
    );
    result.notes.forEach((n, i) => {
      expect(n.measuredMidi).toBeCloseTo(notes![i].measuredMidi, 9);
      expect(n.confidence).toBeCloseTo(notes![i].confidence, 12);
    });
  });
});

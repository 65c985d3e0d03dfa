// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { VocalSettings } from '../domain/session';
import { toggleHarmonyNotes } from './harmonyNotes';

const base = { harmonyChordNotes: ['n1', 'n2'], harmonyHoldNotes: ['n3'] } as VocalSettings;

describe('toggleHarmonyNotes', () => {
  it.each<[string, Parameters<typeof toggleHarmonyNotes>[1], string[], boolean, Partial<VocalSettings>]>([
    ['on in hold moves a chord note out of the chord list', 'harmonyHoldNotes', ['n1', 'n4'], true, { harmonyChordNotes: ['n2'], harmonyHoldNotes: ['n3', 'n1', 'n4'] }],
    ['on keeps ids already there in their place', 'harmonyHoldNotes', ['n3'], true, { harmonyChordNotes: ['n1', 'n2'], harmonyHoldNotes: ['n3'] }],
    ['off in hold leaves the chord list alone', 'harmonyHoldNotes', ['n1', 'n3'], false, { harmonyChordNotes: ['n1', 'n2'] }],
    ['on in chord empties and removes the hold list', 'harmonyChordNotes', ['n3'], true, { harmonyChordNotes: ['n1', 'n2', 'n3'] }],
    ['off of the last chord ids removes the field', 'harmonyChordNotes', ['n1', 'n2'], false, { harmonyHoldNotes: ['n3'] }],
  ])('%s', (_, list, ids, on, expected) => {
    const next = toggleHarmonyNotes(base, list, ids, on);
    expect({ harmonyChordNotes: next.harmonyChordNotes, harmonyHoldNotes: next.harmonyHoldNotes }).toEqual({
      harmonyChordNotes: expected.harmonyChordNotes,
      harmonyHoldNotes: expected.harmonyHoldNotes,
    });
    expect(Object.keys(next).filter((key) => next[key as keyof VocalSettings] === undefined)).toEqual([]);
    expect(base).toEqual({ harmonyChordNotes: ['n1', 'n2'], harmonyHoldNotes: ['n3'] });
  });
});

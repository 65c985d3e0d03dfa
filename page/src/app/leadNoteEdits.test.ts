import { describe, expect, it } from 'vitest';
import { initialSettings, type VocalSettings } from '../domain/session';
import { sungNote } from '../testing/notes';
import { UNEQUAL_GAINS, mergeLead } from './leadNoteEdits';

const notes = [sungNote('a', 0, 1, 60), sungNote('b', 1, 2, 62)];
const withGains = (a: number, b: number): VocalSettings => ({
  ...initialSettings,
  noteGain: [
    { noteId: 'a', gainDb: a },
    { noteId: 'b', gainDb: b },
  ].filter((gain) => gain.gainDb !== 0),
});

describe('mergeLead', () => {
  it.each([
    ['equal gains merge and keep the gain', withGains(-1.5, -1.5), 'a', { noteMerges: [{ noteIds: ['a', 'b'] }], noteGain: [{ noteId: 'a+b', gainDb: -1.5 }] }],
    ['unequal gains are refused with the reason', withGains(2, 0), 'a', { refused: UNEQUAL_GAINS }],
    ['the last note is refused without a word', withGains(0, 0), 'b', { refused: null }],
  ])('%s', (_name, settings, noteId, expected) => {
    const result = mergeLead(settings, notes, noteId);
    if ('refused' in expected) expect(result).toEqual(expected);
    else expect('settings' in result && result.settings).toMatchObject(expected);
  });
});

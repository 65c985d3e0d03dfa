import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readSectionsOpen, rememberSectionOpen, storedSectionOpen } from './sections';

const KEY = 'pelmora.sectionsOpen';

beforeEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('stored section state', () => {
  it.each([
    ['a missing key', null],
    ['text that does not parse', '{open'],
    ['an array', '[true]'],
    ['a number', '3'],
    ['null', 'null'],
  ])('%s reads as an empty object', (_name, stored) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(readSectionsOpen()).toEqual({});
  });

  it('writes one section into the whole object, keeping the others', () => {
    localStorage.setItem(KEY, '{"Pitch":false}');
    rememberSectionOpen('Timing', true);
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ Pitch: false, Timing: true });
  });

  it('a stored text "true" is no boolean and counts as no stored state', () => {
    localStorage.setItem(KEY, '{"Pitch":"true","Timing":false}');
    expect(storedSectionOpen('Pitch')).toBeUndefined();
    expect(storedSectionOpen('Timing')).toBe(false);
  });

  it('ignores a storage failure', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => rememberSectionOpen('Pitch', true)).not.toThrow();
  });
});

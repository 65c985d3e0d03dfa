import { describe, expect, it } from 'vitest';
import { LAST_SESSION_KEY, lastSessionStore } from './lastSession';

function memoryStorage(refuse = false): Storage {
  const entries = new Map<string, string>();
  const guard = () => {
    if (refuse) throw new DOMException('refused', 'QuotaExceededError');
  };
  return {
    get length() {
      return entries.size;
    },
    clear: () => entries.clear(),
    key: (i) => [...entries.keys()][i] ?? null,
    getItem: (key) => (guard(), entries.get(key) ?? null),
    setItem: (key, value) => (guard(), void entries.set(key, value)),
    removeItem: (key) => (guard(), void entries.delete(key)),
  };
}

describe('the last session store', () => {
  it.each([
    ['D:\\Songs\\a.PMSESSION', true],
    ['/music/b.pmsession', true],
    ['d:/songs/c.PmSession', true],
    ['a.pmsession', false],
    ['D:a.pmsession', false],
    ['/music/a\0.pmsession', false],
    ['/music/b.pmsession.wav', false],
    [`/${'a'.repeat(32_758)}.pmsession`, false],
    [`/${'a'.repeat(32_757)}.pmsession`, true],
  ])('%j is kept: %s', (path, kept) => {
    const storage = memoryStorage();
    const store = lastSessionStore(() => storage);
    expect(store.write(path)).toBe(kept);
    expect(store.read()).toBe(kept ? path : null);
  });

  it('reads nothing from an entry it would not have written', () => {
    const storage = memoryStorage();
    storage.setItem(LAST_SESSION_KEY, 'D:a.pmsession');
    expect(lastSessionStore(() => storage).read()).toBeNull();
  });

  it('removes the entry, so the next start opens nothing', () => {
    const storage = memoryStorage();
    const store = lastSessionStore(() => storage);
    store.write('/music/b.pmsession');
    expect(store.remove()).toBe(true);
    expect(store.read()).toBeNull();
  });

  it('answers plainly when the storage refuses or is missing', () => {
    const refusing = lastSessionStore(() => memoryStorage(true));
    expect([refusing.write('/music/b.pmsession'), refusing.read(), refusing.remove()]).toEqual([false, null, false]);
    const missing = lastSessionStore(() => {
      throw new Error('no storage');
    });
    expect([missing.write('/music/b.pmsession'), missing.read(), missing.remove()]).toEqual([false, null, false]);
  });
});

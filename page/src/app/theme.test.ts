import { afterEach, describe, expect, it, vi } from 'vitest';
import { THEME_KEY, applyTheme, readTheme } from './theme';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});

describe('readTheme', () => {
  it.each([
    ['a stored light theme', 'light', 'light'],
    ['a stored dark theme', 'dark', 'dark'],
    ['an unknown value', 'sepia', 'auto'],
    ['no entry', null, 'auto'],
  ])('reads %s', (_, stored, theme) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    expect(readTheme()).toBe(theme);
  });

  it('reads auto when storage refuses', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readTheme()).toBe('auto');
  });
});

describe('applyTheme', () => {
  it('sets and stores a forced theme, and auto removes both', () => {
    applyTheme('dark');
    expect([document.documentElement.getAttribute('data-theme'), localStorage.getItem(THEME_KEY)]).toEqual(['dark', 'dark']);
    applyTheme('auto');
    expect([document.documentElement.hasAttribute('data-theme'), localStorage.getItem(THEME_KEY)]).toEqual([false, null]);
  });

  it('still applies the attribute when storage refuses', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    applyTheme('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});

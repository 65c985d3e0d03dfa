// The open or closed state of collapsible inspector sections, by title, in local storage.
const KEY = 'pelmora.sectionsOpen';

export function readSectionsOpen(): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function rememberSectionOpen(title: string, open: boolean): void {
  const stored = readSectionsOpen();
  stored[title] = open;
  try {
    localStorage.setItem(KEY, JSON.stringify(stored));
  } catch {
    // Storage full or disabled: the section keeps its state for this page's lifetime.
  }
}

/** The stored state of a section, when it is a boolean. */
export function storedSectionOpen(title: string): boolean | undefined {
  const value = readSectionsOpen()[title];
  return typeof value === 'boolean' ? value : undefined;
}

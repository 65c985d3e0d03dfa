// The path of the last session saved or opened, reopened at the next start. Only an absolute
// path of a session file is kept or handed back, so a damaged or foreign entry opens nothing.
export const LAST_SESSION_KEY = 'pelmora:last-session:v1';

const MAX_PATH = 32_768;
const ABSOLUTE = /^(?:\/|[A-Za-z]:[/\\])/;
const SESSION_FILE = /\.pmsession$/i;

export function isSessionPath(path: unknown): path is string {
  return (
    typeof path === 'string' &&
    path.length <= MAX_PATH &&
    !path.includes('\0') &&
    ABSOLUTE.test(path) &&
    SESSION_FILE.test(path)
  );
}

export interface LastSessionStore {
  read(): string | null;
  write(path: string): boolean;
  remove(): boolean;
}

/** The store over a storage area; the page's local storage unless a test gives another. */
export function lastSessionStore(storage: () => Storage = () => window.localStorage): LastSessionStore {
  return {
    read() {
      try {
        const stored = storage().getItem(LAST_SESSION_KEY);
        return isSessionPath(stored) ? stored : null;
      } catch {
        return null;
      }
    },
    write(path) {
      if (!isSessionPath(path)) return false;
      try {
        storage().setItem(LAST_SESSION_KEY, path);
        return true;
      } catch {
        return false;
      }
    },
    remove() {
      try {
        storage().removeItem(LAST_SESSION_KEY);
        return true;
      } catch {
        return false;
      }
    },
  };
}

export const LastSessionStore: LastSessionStore = lastSessionStore();

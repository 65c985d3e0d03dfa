// What the Settings menu and the notices say about the update state.
import type { UpdateState } from './updateController';

export interface UpdateMenuText {
  check: string;
  checkEnabled: boolean;
  /** The line under the check item after a manual check failed. */
  error: string | null;
  /** The install item, while an update is downloaded. */
  install: string | null;
}

export function updateMenuText(state: UpdateState): UpdateMenuText {
  const plain = { check: 'Check for updates', checkEnabled: false, error: null, install: null };
  switch (state.kind) {
    case 'idle':
      return { ...plain, checkEnabled: true };
    case 'checking':
      return { ...plain, check: 'Checking for updates…' };
    case 'current':
      return { ...plain, check: 'Up to date · Check again', checkEnabled: true };
    case 'downloading':
      return {
        ...plain,
        check:
          state.percent === null
            ? `Downloading v${state.version}…`
            : `Downloading v${state.version} · ${state.percent}%`,
      };
    case 'ready':
      return { ...plain, install: `Install v${state.version} and restart` };
    case 'installing':
    case 'installed':
      return plain;
    case 'error':
      return { ...plain, checkEnabled: true, error: `Could not check for updates: ${state.message}` };
  }
}

/** The notice above the workspace, or null when the state has none. */
export function updateNoticeText(state: UpdateState): string | null {
  if (state.kind === 'ready') {
    const failed = state.error === undefined ? '' : ` Installation failed: ${state.error}`;
    return `Pelmora v${state.version} is downloaded and ready to install.${failed}`;
  }
  if (state.kind === 'installed') return `Pelmora v${state.version} is installed. Quit and reopen the app to use it.`;
  return null;
}

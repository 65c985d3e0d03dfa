// The native open and save dialogs. Each resolves with the chosen path, or null when the
// user cancels; open dialogs never allow several files.
import type { AppError } from '../domain/audio';
import { hasDesktopShell } from './client';
import { shellBridge, type DialogFilter, type OpenDialogOptions, type SaveDialogOptions } from './shell';

const AUDIO_EXTENSIONS = ['wav', 'mp3', 'm4a', 'aac', 'flac', 'ogg', 'opus', 'aif', 'aiff'];
const SESSION_FILTER: DialogFilter = { name: 'Pelmora session', extensions: ['pmsession'] };
const IMPORT_REFUSAL = 'Open the desktop app to import local audio.';

export interface ExportDestination {
  defaultName: string;
  filterName: string;
  extension: string;
}

function open(options: OpenDialogOptions): Promise<string | null> {
  try {
    return shellBridge().dialogs.open({ multiple: false, ...options });
  } catch (failure) {
    return Promise.reject(failure);
  }
}

function save(options: SaveDialogOptions): Promise<string | null> {
  try {
    return shellBridge().dialogs.save(options);
  } catch (failure) {
    return Promise.reject(failure);
  }
}

function refuseInPreview(operation: string): Promise<never> | null {
  if (hasDesktopShell()) return null;
  return Promise.reject<never>({ code: 'desktop_required', operation, message: IMPORT_REFUSAL } satisfies AppError);
}

export const filePickers = {
  pickRvcFolder: () => open({ title: 'Connect your existing trusted local RVC pilot folder', directory: true }),
  pickSession: () => open({ title: 'Open Pelmora session', filters: [SESSION_FILTER], directory: false }),
  saveSession: (defaultName = 'Vocal session.pmsession') =>
    save({ title: 'Save Pelmora session', filters: [SESSION_FILTER], defaultPath: defaultName }),
  pickImportFile: () =>
    refuseInPreview('pick_import_file') ??
    open({
      title: 'Preview a song before importing',
      filters: [{ name: 'Audio to preview', extensions: AUDIO_EXTENSIONS }],
      directory: false,
    }),
  pickVocalFile: () =>
    open({
      title: 'Add a singer\u2019s vocal recording',
      filters: [{ name: 'Audio', extensions: AUDIO_EXTENSIONS }],
      directory: false,
    }),
  pickHarmonyFile: () =>
    refuseInPreview('pick_harmony_file') ??
    open({ title: 'Import a harmony track', filters: [{ name: 'Audio', extensions: AUDIO_EXTENSIONS }], directory: false }),
  // The core never replaces a file, so the dialog must not offer to.
  pickExportDestination: (descriptor: ExportDestination) =>
    save({
      filters: [{ name: descriptor.filterName, extensions: [descriptor.extension] }],
      defaultPath: descriptor.defaultName,
      overwriteConfirmation: false,
    }),
};

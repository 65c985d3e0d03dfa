// The desktop shell's bridge as the page sees it. The shell's user script sets the marker
// flag and the bridge object on the global object before any page script runs; this module
// is the only place that reads them.

export type RawBody = ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface ShellChannel<T = unknown> {
  onmessage: ((message: T) => void) | null;
}

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  directory?: boolean;
  multiple?: false;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  /** Whether choosing an existing file asks to replace it; asked unless false. */
  overwriteConfirmation?: boolean;
}

/** What the download reports on its way: the size when known, then each chunk, then the end. */
export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** A release the feed offers, held in the shell until closed. */
export interface UpdateHandle {
  version: string;
  download(onEvent: (event: UpdateDownloadEvent) => void): Promise<unknown>;
  install(): Promise<unknown>;
  close(): Promise<unknown>;
}

export interface ShellBridge {
  /** JSON arguments or a raw body; answers JSON or an ArrayBuffer; rejects with the failure. */
  invoke(command: string, args: Record<string, unknown> | RawBody, options?: InvokeOptions): Promise<unknown>;
  listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void>;
  Channel: new <T>() => ShellChannel<T>;
  dialogs: {
    open(options: OpenDialogOptions): Promise<string | null>;
    save(options: SaveDialogOptions): Promise<string | null>;
  };
  updater: {
    check(options: { timeout: number }): Promise<UpdateHandle | null>;
  };
  /** The page's own window. Its close request reaches the page as "session-close-requested". */
  window: { label: string };
}

export const SHELL_MARKER = '__PELMORA_SHELL__';
export const SHELL_BRIDGE = '__PELMORA__';

type ShellGlobal = typeof globalThis & { [SHELL_MARKER]?: unknown; [SHELL_BRIDGE]?: ShellBridge };

export function shellMarkerSet(): boolean {
  return (globalThis as ShellGlobal)[SHELL_MARKER] === true;
}

/** The bridge, or a failure when the page runs without the shell. */
export function shellBridge(): ShellBridge {
  const bridge = (globalThis as ShellGlobal)[SHELL_BRIDGE];
  if (!bridge) throw new Error('The desktop shell bridge is not available.');
  return bridge;
}

// The phone editor's own flags beside the vocal's session state: what runs, what the status
// and alert lines say, which sheet is open, and whether the work equals the saved session.
export type PhonePanel = 'settings' | 'note' | null;

export interface PhoneFlags {
  busy: boolean;
  status: string;
  error: string | null;
  name: string;
  panel: PhonePanel;
  previewOnDrag: boolean;
  saved: boolean;
  loopOn: boolean;
}

export const IMPORT_PROMPT = 'Import a vocal to begin.';

export const initialPhoneFlags: PhoneFlags = Object.freeze({
  busy: false,
  status: IMPORT_PROMPT,
  error: null,
  name: 'Vocal',
  panel: null,
  previewOnDrag: true,
  saved: true,
  loopOn: true,
});

export type PhoneFlagsAction =
  | { type: 'begin'; status: string }
  | { type: 'end' }
  | { type: 'status'; status: string }
  | { type: 'error'; error: string | null }
  | { type: 'loaded'; name: string; status?: string; saved: boolean }
  | { type: 'saved'; status: string }
  | { type: 'unsaved' }
  | { type: 'panel'; panel: PhonePanel }
  | { type: 'previewOnDrag'; on: boolean }
  | { type: 'loop'; on: boolean };

export function phoneFlagsReducer(flags: PhoneFlags, action: PhoneFlagsAction): PhoneFlags {
  switch (action.type) {
    case 'begin':
      return { ...flags, busy: true, error: null, status: action.status };
    case 'end':
      return { ...flags, busy: false };
    case 'status':
      return { ...flags, status: action.status };
    case 'error':
      return { ...flags, error: action.error };
    case 'loaded':
      return { ...flags, name: action.name, status: action.status ?? flags.status, saved: action.saved };
    case 'saved':
      return { ...flags, saved: true, status: action.status };
    case 'unsaved':
      return flags.saved ? { ...flags, saved: false } : flags;
    case 'panel':
      return { ...flags, panel: action.panel };
    case 'previewOnDrag':
      return { ...flags, previewOnDrag: action.on };
    case 'loop':
      return { ...flags, loopOn: action.on };
  }
}

/** The status line, with the unsaved mark once a vocal is loaded. */
export function statusLine(flags: PhoneFlags, hasRecording: boolean): string {
  return hasRecording && !flags.saved ? `${flags.status} · Unsaved` : flags.status;
}

// The frame's record of its session file: where it lives, the fingerprints of its last save or
// open, when it was written, the autosave's failure and an open's progress. Every action that
// changes nothing answers the same state.
import type { FrameAction } from './frameState';
import type { Fingerprints } from './sessionFingerprint';

export interface SessionFileState {
  path: string | null;
  /** The fingerprints at the last save or open; null until there was one. */
  baseline: Fingerprints | null;
  /** Counts successful saves and opens; each restarts the autosave clock. */
  revision: number;
  lastSaved: number | null;
  autosaveError: string | null;
  /** The step of an open in progress. */
  progress: string | null;
  autosaving: boolean;
  /** Where to seek once the restored recording is loaded. */
  pendingSeek: number | null;
}

export type SessionFileAction =
  | { type: 'file/saved'; path: string; baseline: Fingerprints; at: number }
  | { type: 'file/opened'; path: string; baseline: Fingerprints; positionSeconds: number }
  | { type: 'file/autosave-failed'; text: string }
  | { type: 'file/progress'; text: string | null }
  | { type: 'file/autosaving'; on: boolean }
  | { type: 'file/seeked' };

export const initialSessionFile: SessionFileState = Object.freeze({
  path: null,
  baseline: null,
  revision: 0,
  lastSaved: null,
  autosaveError: null,
  progress: null,
  autosaving: false,
  pendingSeek: null,
});

export function sessionFileReducer(state: SessionFileState, action: SessionFileAction | FrameAction): SessionFileState {
  switch (action.type) {
    case 'file/saved':
      return { ...state, path: action.path, baseline: action.baseline, revision: state.revision + 1, lastSaved: action.at, autosaveError: null };
    case 'file/opened':
      return {
        ...state,
        path: action.path,
        baseline: action.baseline,
        revision: state.revision + 1,
        lastSaved: null,
        autosaveError: null,
        pendingSeek: action.positionSeconds,
      };
    case 'file/autosave-failed':
      return { ...state, autosaveError: action.text };
    case 'file/progress':
      return state.progress === action.text ? state : { ...state, progress: action.text };
    case 'file/autosaving':
      return state.autosaving === action.on ? state : { ...state, autosaving: action.on };
    case 'file/seeked':
      return state.pendingSeek === null ? state : { ...state, pendingSeek: null };
    // A new lead recording is a new piece of work: it belongs to no file until it is saved.
    case 'lead/imported':
      return { ...initialSessionFile, revision: state.revision };
    default:
      return state;
  }
}

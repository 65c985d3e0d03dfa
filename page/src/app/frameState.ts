// The frame's own state beside the vocal's: the connection line, the workspace shown, the
// open dialog, the working and blocking flags and the frame's texts. Flows dispatch these
// actions; an action that changes nothing returns the very same state, so the frame does
// not render again for it.
import type { AlignmentPreview } from '../backing/alignmentSuggestion';
import type { PathEntryMode } from '../importing/pathEntryTexts';
import type { PreviewPurpose } from '../importing/previewFormats';
import type { PianoView } from '../roll/viewGeometry';
import type { WorkspaceView } from './FrameToolbar';
import { BROWSER_PREVIEW, CONNECTING, NOT_SAVED_YET, type ShellStatus } from './statusText';

export type FrameDialog =
  | { kind: 'export' }
  | { kind: 'preview'; path: string; purpose: PreviewPurpose }
  | { kind: 'path-entry'; mode: PathEntryMode };

export interface FrameState {
  shellStatus: ShellStatus;
  workspace: WorkspaceView;
  about: boolean;
  dialog: FrameDialog | null;
  /** A correction is being prepared: the workspace takes no input. */
  working: boolean;
  /** A native dialog is open: nothing may start another import. */
  blocking: boolean;
  /** Counts the recordings imported, so the automatic apply starts over with each. */
  viewEpoch: number;
  saveStatus: string;
  sessionError: string | null;
  /** The lead's piano-roll view as last reported, kept for the session. */
  pianoView: PianoView | null;
  /** Why the chosen instrumental could not be read. */
  instrumentalError: string | null;
  /** A suggested instrumental offset being heard, with the offset it replaced. */
  alignmentPreview: AlignmentPreview | null;
}

export type FrameAction =
  | { type: 'shell'; status: ShellStatus }
  | { type: 'workspace'; view: WorkspaceView }
  | { type: 'about/toggle' }
  | { type: 'dialog/open'; dialog: FrameDialog }
  | { type: 'dialog/close' }
  | { type: 'working'; on: boolean }
  | { type: 'blocking'; on: boolean }
  | { type: 'lead/imported' }
  | { type: 'session/opened'; view: PianoView | null; saveStatus: string }
  | { type: 'save-status'; text: string }
  | { type: 'session-error'; text: string | null }
  | { type: 'piano/view'; view: PianoView }
  | { type: 'instrumental-error'; text: string | null }
  | { type: 'alignment/preview'; preview: AlignmentPreview | null };

export function initialFrameState(inShell: boolean): FrameState {
  return {
    shellStatus: inShell ? CONNECTING : BROWSER_PREVIEW,
    workspace: 'piano',
    about: false,
    dialog: null,
    working: false,
    blocking: false,
    viewEpoch: 0,
    saveStatus: NOT_SAVED_YET,
    sessionError: null,
    pianoView: null,
    instrumentalError: null,
    alignmentPreview: null,
  };
}

function withMember<K extends keyof FrameState>(state: FrameState, key: K, value: FrameState[K]): FrameState {
  return Object.is(state[key], value) ? state : { ...state, [key]: value };
}

export function frameReducer(state: FrameState, action: FrameAction): FrameState {
  switch (action.type) {
    case 'shell':
      return withMember(state, 'shellStatus', action.status);
    case 'workspace':
      return withMember(state, 'workspace', action.view);
    case 'about/toggle':
      return { ...state, about: !state.about };
    case 'dialog/open':
      return { ...state, dialog: action.dialog };
    case 'dialog/close':
      return withMember(state, 'dialog', null);
    case 'working':
      return withMember(state, 'working', action.on);
    case 'blocking':
      return withMember(state, 'blocking', action.on);
    // The new recording comes without an instrumental, so nothing of the old one stays shown.
    case 'lead/imported':
      return {
        ...state,
        saveStatus: NOT_SAVED_YET,
        viewEpoch: state.viewEpoch + 1,
        pianoView: null,
        instrumentalError: null,
        alignmentPreview: null,
      };
    // The editors start again from the opened session's view; what was shown of the session
    // before belongs to it, and a preview's revert would write its offset into the new one.
    case 'session/opened':
      return {
        ...state,
        pianoView: action.view,
        saveStatus: action.saveStatus,
        viewEpoch: state.viewEpoch + 1,
        instrumentalError: null,
        alignmentPreview: null,
      };
    case 'save-status':
      return withMember(state, 'saveStatus', action.text);
    case 'session-error':
      return withMember(state, 'sessionError', action.text);
    case 'piano/view':
      return JSON.stringify(action.view) === JSON.stringify(state.pianoView) ? state : { ...state, pianoView: action.view };
    case 'instrumental-error':
      return withMember(state, 'instrumentalError', action.text);
    case 'alignment/preview':
      return withMember(state, 'alignmentPreview', action.preview);
  }
}

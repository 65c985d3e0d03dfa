// The toolbar's words: session identity, save and autosave status, connection line,
// and the correction problem. Pure functions of the frame's state.
import type { RenderIssue } from '../domain/session';
import { renderIssueText, type RenderView } from '../domain/sessionView';

export type ShellState = 'connecting' | 'connected' | 'error' | 'preview';

export interface ShellStatus {
  state: ShellState;
  text: string;
}

export const CONNECTING: ShellStatus = Object.freeze({ state: 'connecting', text: 'Connecting to the local app…' });
export const BROWSER_PREVIEW: ShellStatus = Object.freeze({
  state: 'preview',
  text: 'Browser preview · desktop service unavailable',
});

export function connectedStatus(version: string): ShellStatus {
  return { state: 'connected', text: `Desktop shell connected · v${version}` };
}

export const NOT_SAVED_YET = 'Not saved yet';

/** The last component of a path written with either separator. */
export function lastComponent(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

export function sessionTitle(sessionPath: string | null, hasRecording: boolean): string {
  if (sessionPath !== null) return lastComponent(sessionPath).replace(/\.pmsession$/i, '');
  return hasRecording ? 'Untitled session' : 'No session';
}

const FILE_STATUS = /^(Saved|Autosaved|Opened) · /;

export function shownSaveStatus(saveStatus: string, dirty: boolean): string {
  const match = FILE_STATUS.exec(saveStatus);
  if (!match) return saveStatus;
  return dirty ? '' : match[1];
}

export interface StatusInputs {
  progress: string | null;
  autosaving: boolean;
  working: boolean;
  saveStatus: string;
  dirty: boolean;
  sessionPath: string | null;
}

function busyText({ progress, autosaving, working }: StatusInputs): string | null {
  if (progress) return progress;
  if (autosaving) return 'Autosaving…';
  if (working) return 'Working…';
  return null;
}

export function longStatus(inputs: StatusInputs): string {
  const busy = busyText(inputs);
  if (busy !== null) return busy;
  const parts = [shownSaveStatus(inputs.saveStatus, inputs.dirty)];
  if (inputs.dirty && inputs.sessionPath !== null) parts.push('Edited');
  return parts.filter(Boolean).join(' · ');
}

const QUIET_STATUSES = new Set(['', 'Saved', 'Autosaved', 'Opened', NOT_SAVED_YET]);

export function shortStatus(inputs: StatusInputs): string {
  const busy = busyText(inputs);
  if (busy !== null) return busy;
  const shown = shownSaveStatus(inputs.saveStatus, inputs.dirty);
  return QUIET_STATUSES.has(shown) ? '' : shown;
}

/** The session identity's tooltip; empty when it has nothing to say. */
export function identityTip(sessionPath: string | null, longStatus: string, dirty: boolean): string {
  return [sessionPath, longStatus, dirty ? 'Unsaved changes' : ''].filter(Boolean).join(' · ');
}

export function autosaveText(sessionPath: string | null, lastSaved: string | null): string {
  if (sessionPath === null) return 'Autosave off · choose Save once to turn it on';
  const base = 'Autosave on · every 3 minutes';
  return lastSaved === null ? base : `${base} · last saved ${lastSaved}`;
}

export function correctionProblem(
  render: RenderView,
  issue: RenderIssue | undefined,
  notePreviewError: string | null,
): string | null {
  if (render.kind === 'error') return `${render.title}: ${render.detail}`;
  if (issue) return renderIssueText(issue);
  if (notePreviewError !== null) return `Note preview: ${notePreviewError}`;
  return null;
}

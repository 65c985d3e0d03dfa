import type { ReactNode } from 'react';
import { Alert, Button, Icon, MenuItem, MenuSeparator, ToolbarMenu, type IconName } from '../ui';
import { BrandMark } from './BrandMark';
import { ThemeToggle } from './ThemeToggle';
import { SHORTCUT_LABELS } from './frameCommands';
import { identityTip, type ShellStatus } from './statusText';

export type WorkspaceView = 'tracks' | 'piano' | 'chain';

const VIEWS: readonly [WorkspaceView, string, IconName][] = [
  ['tracks', 'Tracks', 'wave'],
  ['piano', 'Piano roll', 'notes'],
  ['chain', 'Chain', 'chain'],
];

export interface FrameToolbarProps {
  title: string;
  sessionPath: string | null;
  shortStatus: string;
  longStatus: string;
  dirty: boolean;
  hasRecording: boolean;
  autosave: string;
  autosaveOn: boolean;
  locked: boolean;
  workspace: WorkspaceView;
  onWorkspace: (view: WorkspaceView) => void;
  updating: boolean;
  problem: string | null;
  shellStatus: ShellStatus;
  about: boolean;
  onAbout: () => void;
  onNewProject: () => void;
  onOpen: () => void;
  /** Typing a session file's path; only the desktop shell can open one. */
  onOpenPath?: () => void;
  onSave: () => void;
  onSaveAs: () => void;
  onExport: () => void;
  /** The desktop shell's update entries of the Settings menu. */
  settingsItems?: ReactNode;
  /** A refused action or a failed session step, shown under the toolbar's row. */
  sessionError: string | null;
}

/** The toolbar: the session's file menu and identity, the workspaces and the connection. */
export function FrameToolbar(props: FrameToolbarProps) {
  const { shellStatus, problem, updating, workspace } = props;
  const indicator = problem !== null || updating;
  return (
    <header className="toolbar" aria-label="Session and workspace">
      <div className="toolbar-start">
        <span className="brand">
          <BrandMark height={12} />
          <span className="brand-name">Pelmora</span>
        </span>
        <ToolbarMenu label="File">
          <MenuItem icon="file" shortcut={SHORTCUT_LABELS.new} disabled={props.locked} onClick={props.onNewProject}>
            New project
          </MenuItem>
          <MenuItem icon="folder" shortcut={SHORTCUT_LABELS.open} disabled={props.locked} onClick={props.onOpen}>
            Open session…
          </MenuItem>
          {props.hasRecording ? null : (
            <MenuItem disabled={props.locked || !props.onOpenPath} onClick={props.onOpenPath}>
              Open by path…
            </MenuItem>
          )}
          <MenuSeparator />
          <MenuItem icon="save" shortcut={SHORTCUT_LABELS.save} disabled={props.locked || !props.hasRecording} onClick={props.onSave}>
            Save
          </MenuItem>
          <MenuItem shortcut={SHORTCUT_LABELS['save-as']} disabled={props.locked || !props.hasRecording} onClick={props.onSaveAs}>
            Save as…
          </MenuItem>
          <MenuSeparator />
          <MenuItem icon="export" shortcut={SHORTCUT_LABELS.export} onClick={props.onExport}>
            Export…
          </MenuItem>
        </ToolbarMenu>
        <Button
          variant="ghost"
          icon="save"
          aria-label="Save"
          title={`Save (${SHORTCUT_LABELS.save})`}
          disabled={props.locked || !props.hasRecording}
          onClick={props.onSave}
        />
        <div className="session-identity" data-dirty={String(props.dirty)} title={identityTip(props.sessionPath, props.longStatus, props.dirty) || undefined}>
          <span className="session-title">{props.title}</span>
          {props.shortStatus || props.longStatus ? (
            <span className="session-status" role="status">
              {props.shortStatus || <span className="sr-only">{props.longStatus}</span>}
            </span>
          ) : null}
          {props.dirty ? <span className="sr-only"> · Unsaved changes</span> : null}
          {props.hasRecording ? (
            <span
              className="autosave"
              data-on={String(props.autosaveOn)}
              role="img"
              aria-label={props.autosave}
              title={props.autosave}
            >
              <Icon name="clock" size={12} />
            </span>
          ) : null}
        </div>
      </div>
      <div className="workspace-switch" role="group" aria-label="Workspace">
        {VIEWS.map(([view, label, icon]) => (
          <Button
            key={view}
            variant="ghost"
            icon={icon}
            aria-pressed={workspace === view}
            onClick={() => props.onWorkspace(view)}
          >
            <span className="view-label">{label}</span>
          </Button>
        ))}
      </div>
      <div className="toolbar-end">
        {indicator ? (
          <button
            type="button"
            className="chip correction-indicator"
            data-state={problem !== null ? 'attention' : 'working'}
            aria-label={`Correction · ${problem ?? 'Updating audio…'}`}
            title={`Correction · ${problem ?? 'Updating audio…'}`}
            onClick={() => props.onWorkspace('tracks')}
          >
            <Icon name={problem !== null ? 'warning' : 'spinner'} size={12} />
            {problem !== null ? 'Correction problem' : 'Updating'}
          </button>
        ) : null}
        <div
          className="connection"
          data-state={shellStatus.state}
          aria-live="polite"
          title={`${shellStatus.text} · Audio stays local`}
        >
          <span className="connection-dot" aria-hidden="true" />
          <span className={shellStatus.state === 'connected' ? 'connection-text sr-only' : 'connection-text'}>
            {shellStatus.text}
          </span>
        </div>
        <Button variant="ghost" icon="export" title={`Export (${SHORTCUT_LABELS.export})`} aria-haspopup="dialog" onClick={props.onExport}>
          <span className="view-label">Export</span>
        </Button>
        <ToolbarMenu label="Settings" icon="settings" iconOnly align="end" closeOnAction={false}>
          <ThemeToggle />
          <MenuSeparator />
          {props.settingsItems}
          <MenuItem icon="info" aria-expanded={props.about} onClick={props.onAbout}>
            About Pelmora
          </MenuItem>
        </ToolbarMenu>
      </div>
      {props.sessionError !== null ? (
        <div className="toolbar-errors">
          <Alert tone="danger" title="Session">
            {props.sessionError}
          </Alert>
        </div>
      ) : null}
    </header>
  );
}

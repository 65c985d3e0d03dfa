import { Alert, Button, Modal } from '../ui';
import type { GatedAction } from './sessionActions';

const SAVE_AND: Record<GatedAction, string> = {
  close: 'close',
  new: 'start new',
  update: 'install and restart',
  open: 'open',
};

export interface SaveConfirmDialogProps {
  action: GatedAction;
  /** The session's file, when it has one. */
  sessionPath: string | null;
  sessionError: string | null;
  /** A save or install runs: the prompt takes no answer until it ends. */
  working: boolean;
  onSave: () => void;
  onContinue: () => void;
  onCancel: () => void;
}

function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/** Asks before unsaved changes are left behind; Cancel has the focus, so Enter loses nothing. */
export function SaveConfirmDialog(props: SaveConfirmDialogProps) {
  const { action, sessionPath, working } = props;
  const keeps =
    action === 'new' && sessionPath !== null
      ? ` Starting a new project leaves ${fileName(sessionPath)} as it was last saved.`
      : '';
  return (
    <Modal labelledBy="save-confirm-heading" className="save-confirm-dialog" onClose={() => (working ? undefined : props.onCancel())}>
      <h2 id="save-confirm-heading">Save your session first?</h2>
      {action === 'update' && props.sessionError !== null ? (
        <Alert tone="danger" title="Update">
          {props.sessionError}
        </Alert>
      ) : null}
      <p>Your latest changes have not been saved.{keeps}</p>
      <div className="dialog-actions">
        <Button data-dialog-focus disabled={working} onClick={props.onCancel}>
          Cancel
        </Button>
        <Button variant="ghost" disabled={working} onClick={props.onContinue}>
          Continue without saving
        </Button>
        <Button variant="primary" icon="save" disabled={working} onClick={props.onSave}>
          Save and {SAVE_AND[action]}
        </Button>
      </div>
    </Modal>
  );
}

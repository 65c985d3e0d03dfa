import { Button, Icon } from '../ui';
import type { UpdateState } from './updateController';
import { updateNoticeText } from './updateText';

export interface UpdateNoticeProps {
  state: UpdateState;
  onInstall: () => void;
}

/** Above the workspace: an update ready to install, or one installed without a restart. */
export function UpdateNotice({ state, onInstall }: UpdateNoticeProps) {
  const text = updateNoticeText(state);
  if (text === null) return null;
  return (
    <aside className="notice update-notice" role="status" aria-label="Update">
      <Icon name="info" />
      <p>{text}</p>
      {state.kind === 'ready' ? (
        <Button variant="primary" onClick={onInstall}>
          Install and restart
        </Button>
      ) : null}
    </aside>
  );
}

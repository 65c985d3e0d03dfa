import { MenuItem, MenuSeparator } from '../ui';
import type { UpdateState } from './updateController';
import { updateMenuText } from './updateText';

export interface UpdateMenuItemsProps {
  state: UpdateState;
  onCheck: () => void;
  onInstall: () => void;
}

/** The Settings menu's update entries, shown only inside the desktop shell. */
export function UpdateMenuItems({ state, onCheck, onInstall }: UpdateMenuItemsProps) {
  const text = updateMenuText(state);
  return (
    <>
      <MenuItem disabled={!text.checkEnabled} onClick={onCheck}>
        {text.check}
      </MenuItem>
      {text.error !== null ? <p className="menu-note" role="alert">{text.error}</p> : null}
      {text.install !== null ? (
        <MenuItem onClick={onInstall}>
          {text.install}
        </MenuItem>
      ) : null}
      <MenuSeparator />
    </>
  );
}

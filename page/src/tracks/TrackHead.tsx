// The head row of a track: its kind, title, file and the file's menu.
import { Icon } from '../ui/Icon';
import { InfoTip, aboutLabel } from '../ui/InfoTip';
import { MenuItem } from '../ui/MenuItem';
import { MenuSeparator } from '../ui/MenuSeparator';
import { ToolbarMenu } from '../ui/ToolbarMenu';
import type { ReactNode } from 'react';

export interface TrackHeadProps {
  kind: string;
  title: string;
  file?: string | null;
  detail?: ReactNode;
  help?: ReactNode;
  badge?: ReactNode;
  enabled: boolean;
  onReplace?: () => void;
  onReplacePath?: () => void;
  onRemove?: () => void;
}

export function TrackHead({ kind, title, file, detail, help, badge, enabled, onReplace, onReplacePath, onRemove }: TrackHeadProps) {
  const hasMenu = Boolean(onReplace || onReplacePath || onRemove);
  return (
    <div className="track-head" data-kind={kind}>
      <span className="track-head-tile" aria-hidden="true">
        <Icon name="wave" />
      </span>
      <div className="track-head-text">
        <div className="track-head-title">
          <span className="track-head-name">{title}</span>
          {detail != null || help != null ? (
            <InfoTip label={aboutLabel(title)}>
              {file ? <p><strong>{file}</strong></p> : null}
              {detail != null ? <p>{detail}</p> : null}
              {help != null ? <p>{help}</p> : null}
            </InfoTip>
          ) : null}
          {badge}
        </div>
        {file ? (
          <span className="track-head-file" title={file}>
            {file}
          </span>
        ) : null}
      </div>
      {hasMenu ? (
        <ToolbarMenu label={`${title} file options`} icon="more" iconOnly align="end">
          {onReplace ? (
            <MenuItem icon="import" disabled={!enabled} onClick={onReplace}>
              Replace…
            </MenuItem>
          ) : null}
          {onReplacePath ? (
            <MenuItem icon="file" disabled={!enabled} onClick={onReplacePath}>
              Replace by path…
            </MenuItem>
          ) : null}
          {onRemove ? (
            <>
              <MenuSeparator />
              <MenuItem icon="cancel" disabled={!enabled} onClick={onRemove}>
                Remove
              </MenuItem>
            </>
          ) : null}
        </ToolbarMenu>
      ) : null}
    </div>
  );
}

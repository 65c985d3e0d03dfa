// A track's always-visible mix row over its settings, which open on demand in a panel and
// stay open inside the track settings dialog, where the settings are the whole point.
import { createContext, useContext, useId, useState, type ReactNode } from 'react';
import { Icon } from '../ui/Icon';
import { Reveal } from '../ui/Reveal';

/** True inside a track settings dialog. */
export const TrackSettingsDialogContext = createContext(false);

export interface TrackControlsProps {
  name: string;
  mix: ReactNode;
  children?: ReactNode;
}

export function TrackControls({ name, mix, children }: TrackControlsProps) {
  const inDialog = useContext(TrackSettingsDialogContext);
  const [shown, setShown] = useState(false);
  const bodyId = useId();
  const open = inDialog || shown;
  const lower = name.toLowerCase();
  const body = (
    <>
      <h4 className="track-controls-heading">{`${name} settings`}</h4>
      {children}
    </>
  );
  return (
    <div className="track-controls" data-open={String(open)}>
      <div className="track-controls-row">
        {mix}
        {inDialog ? null : (
          <button
            type="button"
            className="btn btn-ghost btn-icon track-settings-toggle"
            aria-label={`${name} settings`}
            title={`${open ? 'Hide' : 'Show'} ${lower} settings`}
            aria-expanded={open}
            aria-controls={bodyId}
            onClick={() => setShown((was) => !was)}
          >
            <Icon name="settings" />
          </button>
        )}
      </div>
      {/* In the dialog the body is always open: a measured reveal there clipped content that
          arrived after it opened (the instrumental's analyses) in WebKitGTK. */}
      {inDialog ? (
        <div id={bodyId} className="track-controls-body">
          {body}
        </div>
      ) : (
        <Reveal open={open} id={bodyId}>
          {body}
        </Reveal>
      )}
    </div>
  );
}

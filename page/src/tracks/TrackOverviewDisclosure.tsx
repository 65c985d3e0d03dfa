// The overview folded to the vocal's strip or opened to every track. Both stay mounted, so
// switching is a change of style; the hidden one is inert, and only the shown one plays.
import { type CSSProperties, memo } from 'react';
import { SongStrip, TrackOverview, type TrackOverviewProps } from './TrackOverview';

export interface TrackOverviewDisclosureProps extends TrackOverviewProps {
  expanded: boolean;
}

type PartProps = TrackOverviewProps & { shown: boolean };

// A hidden part renders nothing new until it is shown again: a pan moves the window every
// frame, and the part out of sight need not follow it.
const whileHidden = (before: PartProps, after: PartProps) => !before.shown && !after.shown;

const FoldedPart = memo(function FoldedPart({ shown, ...props }: PartProps) {
  return <SongStrip {...props} peaks={props.vocalPeaks} playing={props.playing && shown} enabled={props.enabled && shown} />;
}, whileHidden);

const OpenPart = memo(function OpenPart({ shown, ...props }: PartProps) {
  return (
    <TrackOverview
      {...props}
      playing={props.playing && shown}
      enabled={props.enabled && shown}
      volumeEnabled={(props.volumeEnabled ?? props.enabled) && shown}
    />
  );
}, whileHidden);

export function TrackOverviewDisclosure({ expanded, ...props }: TrackOverviewDisclosureProps) {
  return (
    <div
      className="track-overview-disclosure"
      data-expanded={String(expanded)}
      style={{ '--harmony-rows': props.harmonies.length } as CSSProperties}
    >
      <div className="track-overview-collapsed" inert={expanded} aria-hidden={expanded || undefined}>
        <FoldedPart {...props} shown={!expanded} />
      </div>
      <div className="track-overview-expanded" inert={!expanded} aria-hidden={!expanded || undefined}>
        <OpenPart {...props} shown={expanded} />
      </div>
    </div>
  );
}

// The overview folded to the vocal's strip or opened to every track. Both stay mounted, so
// switching is a change of style; the hidden one is inert, and only the shown one plays.
import type { CSSProperties } from 'react';
import { SongStrip, TrackOverview, type TrackOverviewProps } from './TrackOverview';

export interface TrackOverviewDisclosureProps extends TrackOverviewProps {
  expanded: boolean;
}

export function TrackOverviewDisclosure({ expanded, ...props }: TrackOverviewDisclosureProps) {
  return (
    <div
      className="track-overview-disclosure"
      data-expanded={String(expanded)}
      style={{ '--harmony-rows': props.harmonies.length } as CSSProperties}
    >
      <div className="track-overview-collapsed" inert={expanded} aria-hidden={expanded || undefined}>
        <SongStrip {...props} peaks={props.vocalPeaks} playing={props.playing && !expanded} enabled={props.enabled && !expanded} />
      </div>
      <div className="track-overview-expanded" inert={!expanded} aria-hidden={!expanded || undefined}>
        <TrackOverview
          {...props}
          playing={props.playing && expanded}
          enabled={props.enabled && expanded}
          volumeEnabled={(props.volumeEnabled ?? props.enabled) && expanded}
        />
      </div>
    </div>
  );
}

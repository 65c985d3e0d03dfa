import { memo } from 'react';
import type { WaveformPeak } from '../roll/audioBuffers';
import { waveformPath } from '../roll/plotGeometry';

export type OverviewTrack = 'instrumental' | 'vocal' | 'harmony';

export interface TrackOverviewLaneProps {
  track: OverviewTrack;
  peaks: readonly WaveformPeak[];
  /** The shown name: "Instrumental", "Vocal" or the voice's name. */
  name: string;
  /** The file's or voice's own name, added to the clip's label. */
  detail?: string;
  available: boolean;
  startFraction: number;
  widthFraction: number;
}

const LANE_HEIGHT = 40;

// Memoised: a lane's path can hold thousands of points, and the overview re-renders with
// every position report while playing.
export const TrackOverviewLane = memo(function TrackOverviewLane({
  track, peaks, name, detail, available, startFraction, widthFraction,
}: TrackOverviewLaneProps) {
  const lower = name.toLowerCase();
  const buckets = Math.max(1, peaks.length);
  const label = peaks.length === 0 ? `Preparing ${lower} waveform` : `${name} waveform${detail ? `: ${detail}` : ''}`;
  return (
    <div className="track-overview-lane" data-track={track}>
      <div className="track-overview-zero" />
      {available && widthFraction > 0 ? (
        <div className="track-overview-clip" style={{ left: `${startFraction * 100}%`, width: `${widthFraction * 100}%` }}>
          <svg viewBox={`0 0 ${buckets} ${LANE_HEIGHT}`} preserveAspectRatio="none" role="img" aria-label={label}>
            <path d={waveformPath(peaks)} vectorEffect="non-scaling-stroke" />
          </svg>
        </div>
      ) : (
        <span className="sr-only">{`No ${lower} loaded`}</span>
      )}
    </div>
  );
});

// A row's lane: its clip with the waveform, or a hidden note that it has no audio.
import { memo } from 'react';
import { waveformPath } from '../roll/plotGeometry';
import type { TrackRow } from './trackRow';

const LANE_HEIGHT = 40;

// Memoised: a path can hold thousands of points and the page re-renders while playing.
export const TrackLane = memo(function TrackLane({ row }: { row: TrackRow }) {
  const shown = row.available && row.width > 0;
  const label = row.peaks.length === 0 ? `Preparing ${row.label} waveform` : `${row.label} waveform`;
  return (
    <div className="tracks-lane" data-kind={row.kind}>
      {shown ? (
        <div className="tracks-clip" style={{ left: `${row.start * 100}%`, width: `${row.width * 100}%`, opacity: row.audible ? 1 : 0.3 }}>
          <svg viewBox={`0 0 ${Math.max(1, row.peaks.length)} ${LANE_HEIGHT}`} preserveAspectRatio="none" role="img" aria-label={label}>
            <path d={waveformPath(row.peaks)} vectorEffect="non-scaling-stroke" />
          </svg>
          <span className="tracks-clip-label">{row.label}</span>
        </div>
      ) : (
        <span className="sr-only">{`No ${row.label} audio`}</span>
      )}
    </div>
  );
});

// The time line over the lanes: ticks at a readable step and one button per song marker.
import type { SongMarker } from '../domain/session';
import { rulerTicks } from './tracksLayout';

export interface TracksRulerProps {
  duration: number;
  markers: readonly SongMarker[] | undefined;
  onSeek?: (seconds: number) => void;
}

const at = (seconds: number, duration: number) => `${duration > 0 ? (seconds / duration) * 100 : 0}%`;

export function TracksRuler({ duration, markers, onSeek }: TracksRulerProps) {
  const ordered = [...(markers ?? [])].filter((m) => Number.isFinite(m.seconds)).sort((a, b) => a.seconds - b.seconds);
  return (
    <div className="tracks-ruler">
      {rulerTicks(duration).map((tick) => (
        <span key={tick.seconds} className="tracks-tick" style={{ left: at(tick.seconds, duration) }}>
          {tick.label}
        </span>
      ))}
      {ordered.map((marker, i) => {
        const end = ordered[i + 1]?.seconds ?? duration;
        return (
          <button
            key={marker.id}
            type="button"
            className="tracks-marker"
            style={{ left: at(marker.seconds, duration), width: at(Math.max(0, end - marker.seconds), duration) }}
            disabled={!onSeek}
            onClick={() => onSeek?.(marker.seconds)}
          >
            {marker.label || 'Marker'}
          </button>
        );
      })}
    </div>
  );
}

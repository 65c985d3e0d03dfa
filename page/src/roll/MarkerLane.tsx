// The song markers inside the ruler for the shown window: click to jump, drag to move,
// arrow keys to nudge, double-click to edit. The drag's preview is lifted to the host so
// the lane, the lines over the plot and the whole-song flags move together.
import type { KeyboardEvent } from 'react';
import type { SongMarker } from '../domain/session';
import { formatClock } from '../ui/format';
import { type MarkerPreview, markerHue, visibleMarkers } from './markers';
import { EDIT_MARKER_EVENT, moveMarker, useMarkerDrag } from './useMarkerDrag';

const NUDGE_SECONDS = 0.05;
const NUDGE_SHIFT_SECONDS = 1;

export interface MarkerLaneProps {
  markers: readonly SongMarker[];
  start: number;
  span: number;
  duration: number;
  enabled: boolean;
  preview: MarkerPreview | null;
  onPreview: (preview: MarkerPreview | null) => void;
  onChange: (markers: SongMarker[]) => void;
  onSeek: (seconds: number) => void;
}

export function MarkerLane(props: MarkerLaneProps) {
  const drag = useMarkerDrag(props, false);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, marker: SongMarker) => {
    if (drag.escape(event.key)) {
      event.preventDefault();
      return;
    }
    if (!props.enabled || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
    event.preventDefault();
    const step = (event.shiftKey ? NUDGE_SHIFT_SECONDS : NUDGE_SECONDS) * (event.key === 'ArrowLeft' ? -1 : 1);
    const seconds = Math.max(0, Math.min(props.duration, Math.round((marker.seconds + step) * 1000) / 1000));
    if (seconds !== marker.seconds) props.onChange(moveMarker(props.markers, marker.id, seconds));
  };

  const onDoubleClick = (event: { stopPropagation(): void }, marker: SongMarker) => {
    event.stopPropagation();
    if (!props.enabled || drag.dragging()) return;
    window.dispatchEvent(new CustomEvent(EDIT_MARKER_EVENT, { detail: marker.id }));
  };

  return (
    <>
      {visibleMarkers(props.markers, props.preview, props.start, props.span).map((marker) => {
        const time = formatClock(marker.shownSeconds);
        return (
          <button
            key={marker.id}
            type="button"
            className="piano-marker"
            style={{ left: `${((marker.shownSeconds - props.start) / props.span) * 100}%`, ['--marker-hue' as string]: markerHue(marker.label) }}
            aria-label={`Marker ${marker.label} at ${time}`}
            title={`${marker.label} · ${time} · Drag to move, click to jump, double-click to edit${props.enabled ? ', arrow keys to nudge' : ''}`}
            data-dragging={props.preview?.id === marker.id || undefined}
            onPointerDown={(event) => drag.onPointerDown(event, marker)}
            {...drag.handlers}
            onKeyDown={(event) => onKeyDown(event, marker)}
            onClick={(event) => {
              event.stopPropagation();
              drag.click(marker);
            }}
            onDoubleClick={(event) => onDoubleClick(event, marker)}
          >
            <span className="piano-marker-label">{marker.label}</span>
          </button>
        );
      })}
    </>
  );
}

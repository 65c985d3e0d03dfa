// The song markers inside the ruler for the shown window: click to jump, drag to move,
// arrow keys to nudge, double-click to edit. The drag's preview is lifted to the host so
// the lane, the lines over the plot and the whole-song flags move together.
import { type KeyboardEvent, type PointerEvent, useEffect, useRef } from 'react';
import type { SongMarker } from '../domain/session';
import { formatClock } from '../ui/format';
import { type MarkerPreview, markerDragSeconds, markerHue, sortMarkers, visibleMarkers } from './markers';

export const EDIT_MARKER_EVENT = 'pelmora:edit-marker';
export const CANCEL_GESTURE_EVENT = 'pelmora:cancel-gesture';
/** A press that moves no further than this is a click, not a drag. */
export const MARKER_DRAG_THRESHOLD_PX = 4;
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

interface Gesture {
  id: string;
  pointerId: number;
  x: number;
  seconds: number;
  width: number;
  dragging: boolean;
  shown: number;
}

export function moveMarker(markers: readonly SongMarker[], id: string, seconds: number): SongMarker[] {
  return sortMarkers(markers.map((marker) => (marker.id === id ? { ...marker, seconds } : marker)));
}

export function MarkerLane(props: MarkerLaneProps) {
  const gesture = useRef<Gesture | null>(null);
  const swallowClick = useRef<string | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const end = (swallow: boolean) => {
    const current = gesture.current;
    if (!current) return;
    gesture.current = null;
    if (swallow && current.dragging) swallowClick.current = current.id;
    latest.current.onPreview(null);
  };

  useEffect(() => {
    const quietly = () => end(false);
    window.addEventListener('blur', quietly);
    window.addEventListener(CANCEL_GESTURE_EVENT, quietly);
    return () => {
      window.removeEventListener('blur', quietly);
      window.removeEventListener(CANCEL_GESTURE_EVENT, quietly);
    };
  }, []);

  const follow = (event: PointerEvent<HTMLButtonElement>) => {
    const current = gesture.current;
    if (!current || event.pointerId !== current.pointerId) return null;
    const dx = event.clientX - current.x;
    if (Math.abs(dx) > MARKER_DRAG_THRESHOLD_PX) current.dragging = true;
    if (current.dragging) {
      const { span, duration } = latest.current;
      current.shown = markerDragSeconds(current.seconds, dx, current.width, span, duration);
      latest.current.onPreview({ id: current.id, seconds: current.shown });
    }
    return current;
  };

  const onPointerDown = (event: PointerEvent<HTMLButtonElement>, marker: SongMarker) => {
    event.stopPropagation();
    if (!props.enabled || event.button !== 0) return;
    const width = event.currentTarget.parentElement?.getBoundingClientRect().width ?? 0;
    if (!(width > 0)) return;
    gesture.current = { id: marker.id, pointerId: event.pointerId, x: event.clientX, seconds: marker.seconds, width, dragging: false, shown: marker.seconds };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    event.currentTarget.focus();
  };

  const onPointerUp = (event: PointerEvent<HTMLButtonElement>) => {
    const current = follow(event);
    if (!current) return;
    gesture.current = null;
    props.onPreview(null);
    if (!current.dragging) return;
    swallowClick.current = current.id;
    if (current.shown !== current.seconds) props.onChange(moveMarker(props.markers, current.id, current.shown));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, marker: SongMarker) => {
    if (event.key === 'Escape' && gesture.current) {
      event.preventDefault();
      end(true);
      return;
    }
    if (!props.enabled || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
    event.preventDefault();
    const step = (event.shiftKey ? NUDGE_SHIFT_SECONDS : NUDGE_SECONDS) * (event.key === 'ArrowLeft' ? -1 : 1);
    const seconds = Math.max(0, Math.min(props.duration, Math.round((marker.seconds + step) * 1000) / 1000));
    if (seconds !== marker.seconds) props.onChange(moveMarker(props.markers, marker.id, seconds));
  };

  const onClick = (event: { stopPropagation(): void }, marker: SongMarker) => {
    event.stopPropagation();
    if (swallowClick.current === marker.id) {
      swallowClick.current = null;
      return;
    }
    props.onSeek(marker.seconds);
  };

  const onDoubleClick = (event: { stopPropagation(): void }, marker: SongMarker) => {
    event.stopPropagation();
    if (!props.enabled || gesture.current?.dragging) return;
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
            onPointerDown={(event) => onPointerDown(event, marker)}
            onPointerMove={follow}
            onPointerUp={onPointerUp}
            onPointerCancel={() => end(true)}
            onLostPointerCapture={() => end(true)}
            onKeyDown={(event) => onKeyDown(event, marker)}
            onClick={(event) => onClick(event, marker)}
            onDoubleClick={(event) => onDoubleClick(event, marker)}
          >
            <span className="piano-marker-label">{marker.label}</span>
          </button>
        );
      })}
    </>
  );
}

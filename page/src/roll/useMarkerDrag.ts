// One marker drag at a time: a press records the marker, moves past the threshold turn it
// into a drag whose shown time is shared as the preview, and the release commits it. The
// ruler's lane and the whole-song bar both drag markers this way.
import { type PointerEvent, useEffect, useRef } from 'react';
import type { SongMarker } from '../domain/session';
import { type MarkerPreview, markerDragSeconds, sortMarkers } from './markers';

export const EDIT_MARKER_EVENT = 'pelmora:edit-marker';
export const CANCEL_GESTURE_EVENT = 'pelmora:cancel-gesture';
/** A press that moves no further than this is a click, not a drag. */
export const MARKER_DRAG_THRESHOLD_PX = 4;

export interface MarkerDragInputs {
  markers: readonly SongMarker[];
  span: number;
  duration: number;
  enabled: boolean;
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

/**
 * The handlers for a marker element. `swallowOnLeave` decides whether the window losing focus
 * or a cancelled gesture swallows the click that may follow, as Escape does.
 */
export function useMarkerDrag(inputs: MarkerDragInputs, swallowOnLeave: boolean) {
  const gesture = useRef<Gesture | null>(null);
  const swallowClick = useRef<string | null>(null);
  const latest = useRef(inputs);
  latest.current = inputs;

  const end = (swallow: boolean) => {
    const current = gesture.current;
    if (!current) return;
    gesture.current = null;
    if (swallow && current.dragging) swallowClick.current = current.id;
    latest.current.onPreview(null);
  };

  useEffect(() => {
    const leave = () => end(swallowOnLeave);
    window.addEventListener('blur', leave);
    window.addEventListener(CANCEL_GESTURE_EVENT, leave);
    return () => {
      window.removeEventListener('blur', leave);
      window.removeEventListener(CANCEL_GESTURE_EVENT, leave);
    };
  }, [swallowOnLeave]);

  const follow = (event: PointerEvent<HTMLElement>) => {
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

  const onPointerDown = (event: PointerEvent<HTMLElement>, marker: SongMarker) => {
    event.stopPropagation();
    if (!latest.current.enabled || event.button !== 0) return;
    const width = event.currentTarget.parentElement?.getBoundingClientRect().width ?? 0;
    if (!(width > 0)) return;
    gesture.current = { id: marker.id, pointerId: event.pointerId, x: event.clientX, seconds: marker.seconds, width, dragging: false, shown: marker.seconds };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    event.currentTarget.focus();
  };

  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const current = follow(event);
    if (!current) return;
    gesture.current = null;
    const { markers, onPreview, onChange } = latest.current;
    onPreview(null);
    if (!current.dragging) return;
    swallowClick.current = current.id;
    if (current.shown !== current.seconds) onChange(moveMarker(markers, current.id, current.shown));
  };

  /** Ends a drag on Escape; true when the key was used. */
  const escape = (key: string) => {
    if (key !== 'Escape' || !gesture.current) return false;
    end(true);
    return true;
  };

  const click = (marker: SongMarker) => {
    if (swallowClick.current === marker.id) {
      swallowClick.current = null;
      return;
    }
    latest.current.onSeek(marker.seconds);
  };

  const dragging = () => gesture.current?.dragging === true;

  const handlers = {
    onPointerMove: follow,
    onPointerUp,
    onPointerCancel: () => end(true),
    onLostPointerCapture: () => end(true),
  };

  return { onPointerDown, handlers, escape, click, dragging };
}

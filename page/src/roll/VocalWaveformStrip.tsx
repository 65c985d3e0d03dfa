// The whole song in 40 px: the vocal's waveform, the loop, the playhead, a seek surface and
// the piano roll's window as a box whose top bar pans it. A cancelled gesture puts back what
// it changed: a pan its first start, a seek its first position.
import { type KeyboardEvent, type PointerEvent, memo, useEffect, useMemo, useRef } from 'react';
import { formatClock } from '../ui/format';
import type { WaveformPeak } from './audioBuffers';
import { CANCEL_GESTURE_EVENT } from './useMarkerDrag';
import { waveformPath } from './plotGeometry';
import { type TimeWindow, panByPixels, timeFromPointer } from './viewGeometry';

export interface VocalWaveformStripProps {
  peaks: readonly WaveformPeak[];
  duration: number;
  position: number;
  window: TimeWindow;
  loop: { startSeconds: number; endSeconds: number } | null;
  enabled: boolean;
  onSeek: (seconds: number) => void;
  onPan: (start: number) => void;
  /** While playing, the live position read each animation frame. */
  livePosition?: (() => number) | null;
  /** The names of the strip and its seek control, where the strip stands for more than the vocal. */
  labels?: { surface: string; seek: string };
}

const VOCAL_LABELS = { surface: 'Unified vocal waveform', seek: 'Vocal waveform seek' };

type StripGesture =
  | { kind: 'seek'; pointerId: number; before: number }
  | { kind: 'pan'; pointerId: number; before: number; x: number };

const SEEK_STEP = 1;
const SEEK_SHIFT_STEP = 5;
const PAN_STEP = 0.1;

const percent = (value: number, duration: number) => `${duration > 0 ? (value / duration) * 100 : 0}%`;

function VocalWaveformStripBar(props: VocalWaveformStripProps) {
  const { duration, window: view, enabled } = props;
  const gesture = useRef<StripGesture | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const playhead = useRef<HTMLDivElement>(null);
  const clock = useRef<HTMLSpanElement>(null);
  const latest = useRef(props);
  latest.current = props;

  const cancel = () => {
    const current = gesture.current;
    if (!current) return;
    gesture.current = null;
    if (current.kind === 'pan') latest.current.onPan(current.before);
    else latest.current.onSeek(current.before);
  };

  useEffect(() => {
    window.addEventListener('blur', cancel);
    window.addEventListener(CANCEL_GESTURE_EVENT, cancel);
    return () => {
      window.removeEventListener('blur', cancel);
      window.removeEventListener(CANCEL_GESTURE_EVENT, cancel);
    };
  }, []);

  useEffect(() => {
    if (!enabled) cancel();
  }, [enabled]);

  // The playhead and clock follow the live position without rendering the strip again.
  useEffect(() => {
    const read = props.livePosition;
    if (!read) return;
    let frame = requestAnimationFrame(function move() {
      const seconds = read();
      const left = percent(seconds, latest.current.duration);
      if (playhead.current) playhead.current.style.left = left;
      if (clock.current) {
        clock.current.style.left = `clamp(42px, ${left}, calc(100% - 42px))`;
        clock.current.textContent = formatClock(seconds);
      }
      frame = requestAnimationFrame(move);
    });
    return () => cancelAnimationFrame(frame);
  }, [props.livePosition]);

  const width = () => box.current?.getBoundingClientRect() ?? null;

  const starts = (event: PointerEvent<HTMLElement>) =>
    enabled && event.button === 0 && !event.ctrlKey && !event.metaKey && !event.altKey && (width()?.width ?? 0) > 0;

  const seekAt = (clientX: number) => {
    const rect = width()!;
    props.onSeek(timeFromPointer(clientX, rect.left, rect.width, duration));
  };

  const onSurfaceDown = (event: PointerEvent<HTMLElement>) => {
    if (!starts(event)) return;
    gesture.current = { kind: 'seek', pointerId: event.pointerId, before: props.position };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    seekAt(event.clientX);
  };

  const onGrabDown = (event: PointerEvent<HTMLElement>) => {
    event.stopPropagation();
    if (!starts(event) || view.span >= duration) return;
    gesture.current = { kind: 'pan', pointerId: event.pointerId, before: view.start, x: event.clientX };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    props.onPan(view.start);
  };

  const onMove = (event: PointerEvent<HTMLElement>) => {
    const current = gesture.current;
    if (!current || current.pointerId !== event.pointerId) return;
    if (current.kind === 'seek') seekAt(event.clientX);
    else props.onPan(panByPixels(current.before, event.clientX - current.x, width()!.width, duration, view.span));
  };

  const onUp = (event: PointerEvent<HTMLElement>) => {
    onMove(event);
    gesture.current = null;
  };

  const onSurfaceKey = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'Escape' && gesture.current) {
      event.preventDefault();
      cancel();
      return;
    }
    if (!enabled) return;
    const step = event.shiftKey ? SEEK_SHIFT_STEP : SEEK_STEP;
    const next =
      event.key === 'ArrowLeft' ? props.position - step
      : event.key === 'ArrowRight' ? props.position + step
      : event.key === 'Home' ? 0
      : event.key === 'End' ? duration
      : null;
    if (next === null) return;
    event.preventDefault();
    props.onSeek(Math.max(0, Math.min(duration, next)));
  };

  const panDisabled = !enabled || view.span >= duration;
  const onGrabKey = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'Escape' && gesture.current) {
      event.preventDefault();
      cancel();
      return;
    }
    if (panDisabled) return;
    const step = view.span * PAN_STEP;
    const next =
      event.key === 'ArrowLeft' ? view.start - step
      : event.key === 'ArrowRight' ? view.start + step
      : event.key === 'Home' ? 0
      : event.key === 'End' ? duration - view.span
      : null;
    if (next === null) return;
    event.preventDefault();
    props.onPan(Math.max(0, Math.min(duration - view.span, next)));
  };

  const pointerHandlers = { onPointerMove: onMove, onPointerUp: onUp, onPointerCancel: cancel, onLostPointerCapture: cancel };
  const position = formatClock(props.position);
  const buckets = Math.max(1, props.peaks.length);
  // A pan moves the window box over the same waveform.
  const wave = useMemo(() => waveformPath(props.peaks), [props.peaks]);
  return (
    <div ref={box} className="vocal-waveform-strip" role="group" aria-label={(props.labels ?? VOCAL_LABELS).surface}>
      <svg
        className="strip-waveform"
        viewBox={`0 0 ${buckets} 40`}
        preserveAspectRatio="none"
        role="img"
        aria-label={props.peaks.length > 0 ? 'Original vocal waveform' : 'Preparing vocal waveform'}
      >
        <line x1={0} x2={buckets} y1={20} y2={20} vectorEffect="non-scaling-stroke" />
        <path d={wave} vectorEffect="non-scaling-stroke" />
      </svg>
      {props.loop && (
        <div
          className="strip-loop"
          style={{ left: percent(props.loop.startSeconds, duration), width: percent(props.loop.endSeconds - props.loop.startSeconds, duration) }}
        />
      )}
      <div
        className="strip-seek"
        role="slider"
        tabIndex={enabled ? 0 : -1}
        aria-label={(props.labels ?? VOCAL_LABELS).seek}
        aria-valuemin={0}
        aria-valuemax={duration}
        aria-valuenow={props.position}
        aria-valuetext={`${position} of ${formatClock(duration)}`}
        aria-disabled={!enabled || undefined}
        title="Click or drag the waveform to seek. Arrow keys move one second; Shift moves five."
        onPointerDown={onSurfaceDown}
        onKeyDown={onSurfaceKey}
        {...pointerHandlers}
      />
      <div className="strip-window" style={{ left: percent(view.start, duration), width: percent(view.span, duration) }}>
        <div
          className="strip-window-grab"
          role="slider"
          tabIndex={panDisabled ? -1 : 0}
          aria-label="Piano-roll view"
          aria-valuemin={0}
          aria-valuemax={Math.max(0, duration - view.span)}
          aria-valuenow={view.start}
          aria-valuetext={`${formatClock(view.start)} to ${formatClock(view.start + view.span)}`}
          aria-disabled={panDisabled || undefined}
          title="Drag this top edge to pan the piano roll. Use the zoom buttons to change its width."
          onPointerDown={onGrabDown}
          onKeyDown={onGrabKey}
          {...pointerHandlers}
        >
          ⋮⋮
        </div>
      </div>
      <div ref={playhead} className="strip-playhead" style={{ left: percent(props.position, duration) }} />
      <span ref={clock} className="strip-clock" style={{ left: `clamp(42px, ${percent(props.position, duration)}, calc(100% - 42px))` }}>
        {position}
      </span>
    </div>
  );
}

export const VocalWaveformStrip = memo(VocalWaveformStripBar);

// Wheel, trackpad and pinch navigation over the piano roll's timeline. The arithmetic is in
// pure functions; the navigator only turns events into calls and reports changed views.
import {
  type PitchWindow,
  type TimeWindow,
  clampPitchWindow,
  clampTimeWindow,
  laneCount,
} from './viewGeometry';

export interface TimelineView {
  time: TimeWindow;
  pitch: PitchWindow;
}

export interface PlotBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface NavigatorOptions {
  duration: number;
  bounds: PitchWindow;
  view: TimelineView;
  geometry: () => PlotBox;
  onChange: (view: TimelineView) => void;
}

/** Pixels a wheel line stands for. */
const LINE_PIXELS = 16;
const WHEEL_ZOOM_LIMIT = 300;
const WHEEL_ZOOM_RATE = 0.01;
const CHANGE_EPSILON = 1e-9;

const clamp = (value: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, value));

/** Wheel down zooms out; one event never zooms by more than e³. */
export function wheelZoomFactor(deltaY: number): number {
  return Math.exp(clamp(deltaY, -WHEEL_ZOOM_LIMIT, WHEEL_ZOOM_LIMIT) * WHEEL_ZOOM_RATE);
}

export function wheelPixels(delta: number, deltaMode: number, pageSize: number): number {
  if (deltaMode === 1) return delta * LINE_PIXELS;
  if (deltaMode === 2) return delta * pageSize;
  return delta;
}

/** Zooms time keeping the moment at this fraction of the plot's width where it is. */
export function zoomTimeAt(duration: number, window: TimeWindow, factor: number, fraction: number): TimeWindow {
  const span = clampTimeWindow(duration, 0, window.span * factor).span;
  return clampTimeWindow(duration, window.start + window.span * fraction - span * fraction, span);
}

/** Zooms pitch keeping the pitch at this fraction from the plot's bottom where it is. */
export function zoomPitchAt(bounds: PitchWindow, window: PitchWindow, factor: number, fromBottom: number): PitchWindow {
  const lanes = laneCount(window);
  const all = laneCount(bounds);
  const pitch = window.low - 0.5 + lanes * fromBottom;
  const count = clamp(lanes * factor, Math.min(5, all), all);
  const low = clamp(pitch + 0.5 - count * fromBottom, bounds.low, bounds.high - count + 1);
  return clampPitchWindow(bounds, low, count);
}

export function viewsDiffer(a: TimelineView, b: TimelineView, epsilon = 0): boolean {
  return (
    Math.abs(a.time.start - b.time.start) > epsilon ||
    Math.abs(a.time.span - b.time.span) > epsilon ||
    Math.abs(a.pitch.low - b.pitch.low) > epsilon ||
    Math.abs(a.pitch.high - b.pitch.high) > epsilon
  );
}

interface Pinch {
  scale: number;
  x: number;
  y: number;
  vertical: boolean;
}

/** Safari-style gesture events: WebKit sends them for trackpad pinches. */
type GestureLike = Event & { scale?: number; clientX?: number; clientY?: number; shiftKey?: boolean };

export class TimelineNavigator {
  private options: NavigatorOptions;
  private view: TimelineView;
  private pointer: { x: number; y: number } | null = null;
  private pinch: Pinch | null = null;
  private readonly listeners: [EventTarget, string, EventListener][];

  constructor(element: HTMLElement, options: NavigatorOptions) {
    this.options = options;
    this.view = options.view;
    this.listeners = [
      [element, 'wheel', (event) => this.onWheel(event as WheelEvent)],
      [element, 'pointermove', (event) => this.onPointerMove(event as PointerEvent)],
      [element, 'pointercancel', () => this.cancel()],
      [element, 'gesturestart', (event) => this.onGestureStart(event as GestureLike)],
      [element, 'gesturechange', (event) => this.onGestureChange(event as GestureLike)],
      [element, 'gestureend', () => this.cancel()],
      [element.ownerDocument, 'gestureend', () => this.cancel()],
      [element.ownerDocument.defaultView ?? window, 'blur', () => this.cancel()],
    ];
    // Non-passive, so that a handled wheel or pinch does not also scroll the page.
    for (const [target, type, listener] of this.listeners) target.addEventListener(type, listener, { passive: false });
  }

  update(options: NavigatorOptions): void {
    const previous = this.options;
    this.options = options;
    if (
      viewsDiffer(options.view, this.view, CHANGE_EPSILON) ||
      options.duration !== previous.duration ||
      options.bounds.low !== previous.bounds.low ||
      options.bounds.high !== previous.bounds.high
    ) {
      this.view = options.view;
      this.pinch = null;
    }
  }

  cancel(): void {
    this.pinch = null;
  }

  dispose(): void {
    for (const [target, type, listener] of this.listeners) target.removeEventListener(type, listener);
    this.pinch = null;
  }

  private onPointerMove(event: PointerEvent): void {
    this.pointer = { x: event.clientX, y: event.clientY };
  }

  private emit(view: TimelineView): void {
    if (!viewsDiffer(view, this.view)) return;
    this.view = view;
    this.options.onChange(view);
  }

  private zoom(factor: number, x: number, y: number, vertical: boolean, box: PlotBox): void {
    const { duration, bounds } = this.options;
    if (vertical) {
      const fromBottom = 1 - clamp((y - box.top) / box.height, 0, 1);
      this.emit({ ...this.view, pitch: zoomPitchAt(bounds, this.view.pitch, factor, fromBottom) });
    } else {
      const fraction = clamp((x - box.left) / box.width, 0, 1);
      this.emit({ ...this.view, time: zoomTimeAt(duration, this.view.time, factor, fraction) });
    }
  }

  private onWheel(event: WheelEvent): void {
    const box = this.options.geometry();
    if (!Number.isFinite(event.deltaX) || !Number.isFinite(event.deltaY)) return;
    if (!(box.width > 0) || !(box.height > 0)) return;
    if (this.pinch) {
      event.preventDefault();
      return;
    }
    const dx = wheelPixels(event.deltaX, event.deltaMode, box.width);
    const dy = wheelPixels(event.deltaY, event.deltaMode, box.height);
    const reported = event.clientX !== 0 || event.clientY !== 0;
    const x = reported || !this.pointer ? event.clientX : this.pointer.x;
    const y = reported || !this.pointer ? event.clientY : this.pointer.y;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      this.zoom(wheelZoomFactor(dy), x, y, event.shiftKey || x < box.left, box);
      return;
    }
    const timeFromVertical = event.shiftKey && Math.abs(dx) < Math.abs(dy);
    const timeDelta = timeFromVertical ? dy : dx;
    const pitchDelta = timeFromVertical ? 0 : dy;
    const { duration, bounds } = this.options;
    const { time, pitch } = this.view;
    const lanes = laneCount(pitch);
    const movesTime = timeDelta !== 0 && time.span < duration;
    const movesPitch = pitchDelta !== 0 && lanes < laneCount(bounds);
    if (!movesTime && !movesPitch) return;
    event.preventDefault();
    const nextTime = movesTime ? clampTimeWindow(duration, time.start + (timeDelta / box.width) * time.span, time.span) : time;
    let nextPitch = pitch;
    if (movesPitch) {
      const low = clamp(pitch.low - (pitchDelta / box.height) * lanes, bounds.low, bounds.high - lanes + 1);
      nextPitch = { low, high: low + lanes - 1 };
    }
    this.emit({ time: nextTime, pitch: nextPitch });
  }

  private onGestureStart(event: GestureLike): void {
    event.preventDefault();
    const box = this.options.geometry();
    const x = event.clientX ?? this.pointer?.x ?? box.left + box.width / 2;
    const y = event.clientY ?? this.pointer?.y ?? box.top + box.height / 2;
    this.pinch = { scale: 1, x, y, vertical: !!event.shiftKey || x < box.left };
  }

  private onGestureChange(event: GestureLike): void {
    const pinch = this.pinch;
    if (!pinch) return;
    event.preventDefault();
    const scale = event.scale;
    const box = this.options.geometry();
    if (!(scale !== undefined && scale > 0) || !(box.width > 0) || !(box.height > 0)) return;
    // Spreading the fingers (a growing scale) zooms in.
    this.zoom(pinch.scale / scale, pinch.x, pinch.y, pinch.vertical, box);
    pinch.scale = scale;
  }
}

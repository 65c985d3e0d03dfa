import { afterEach, describe, expect, it, vi } from 'vitest';
import { FOLLOW_PLAYHEAD_KEY, followWindow, playheadFraction, readFollowPlayhead, writeFollowPlayhead } from './followPlayhead';
import { TimelineNavigator, type TimelineView, wheelZoomFactor, zoomPitchAt, zoomTimeAt } from './timelineNavigator';

// The plot sits right of a 76 px key column.
const box = { left: 76, top: 0, width: 1000, height: 180 };
const bounds = { low: 48, high: 72 };
const start: TimelineView = { time: { start: 100, span: 10 }, pitch: { low: 55, high: 64 } };

function attach(view = start) {
  const element = document.createElement('div');
  document.body.append(element);
  const onChange = vi.fn();
  const navigator = new TimelineNavigator(element, { duration: 600, bounds, view, geometry: () => box, onChange });
  const wheel = (init: WheelEventInit) => {
    const event = new WheelEvent('wheel', { cancelable: true, ...init });
    element.dispatchEvent(event);
    return event;
  };
  const gesture = (type: string, props: Record<string, unknown> = {}) => {
    const event = Object.assign(new Event(type, { cancelable: true }), props);
    element.dispatchEvent(event);
    return event;
  };
  return { element, navigator, onChange, wheel, gesture, last: () => onChange.mock.lastCall?.[0] as TimelineView };
}

afterEach(() => {
  document.body.replaceChildren();
});

describe('zoom arithmetic', () => {
  it('never zooms by more than e³ in one wheel event', () => {
    expect(wheelZoomFactor(1000)).toBeCloseTo(Math.exp(3), 12);
    expect(wheelZoomFactor(-1000)).toBeCloseTo(Math.exp(-3), 12);
  });

  it('keeps the time and the pitch under the pointer in place', () => {
    const time = zoomTimeAt(600, { start: 100, span: 10 }, 2, 0.25);
    expect(time).toEqual({ start: 97.5, span: 20 });
    const pitch = zoomPitchAt(bounds, { low: 55, high: 64 }, 0.1, 0.5);
    expect(pitch.high - pitch.low + 1).toBe(5);
    expect((pitch.low + pitch.high) / 2).toBeCloseTo(59.5, 9);
  });
});

describe('TimelineNavigator', () => {
  it('zooms time by e³ around the pointer on Ctrl+wheel', () => {
    const { wheel, last } = attach();
    const event = wheel({ ctrlKey: true, deltaY: 1000, clientX: 76 + 500, clientY: 90 });
    expect(event.defaultPrevented).toBe(true);
    expect(last().time.span).toBeCloseTo(10 * Math.exp(3), 9);
    expect(last().time.start + last().time.span / 2).toBeCloseTo(105, 9);
  });

  it('zooms pitch over the key column, never under five lanes', () => {
    const { wheel, last } = attach();
    wheel({ ctrlKey: true, deltaY: -1000, clientX: 40, clientY: 90 });
    expect(last().pitch.high - last().pitch.low + 1).toBe(5);
    expect(last().time).toEqual(start.time);
  });

  it('scrolls time and pitch, converting lines to pixels', () => {
    const { wheel, last } = attach();
    wheel({ deltaX: 100, deltaY: 0, clientX: 500, clientY: 90 });
    expect(last().time.start).toBeCloseTo(101, 9);
    wheel({ deltaY: 1, deltaMode: 1, clientX: 500, clientY: 90 });
    expect(last().pitch.low).toBeCloseTo(55 - (16 / 180) * 10, 9);
    wheel({ shiftKey: true, deltaY: 200, clientX: 500, clientY: 90 });
    expect(last().time.start).toBeCloseTo(103, 9);
  });

  it('leaves the page to scroll when nothing can move', () => {
    const { wheel, onChange } = attach({ time: { start: 0, span: 600 }, pitch: bounds });
    expect(wheel({ deltaX: 50, deltaY: 50 }).defaultPrevented).toBe(false);
    expect(onChange).not.toHaveBeenCalled();
  });

  it('pinches: spreading zooms in, and wheels are swallowed until the pinch ends', () => {
    const { wheel, gesture, last, onChange } = attach();
    gesture('gesturestart', { clientX: 76 + 500, clientY: 90 });
    gesture('gesturechange', { scale: 2 });
    expect(last().time.span).toBeCloseTo(5, 9);
    const swallowed = wheel({ deltaX: 100 });
    expect(swallowed.defaultPrevented).toBe(true);
    expect(onChange).toHaveBeenCalledTimes(1);
    gesture('gestureend');
    gesture('gesturechange', { scale: 4 });
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('stops listening once disposed', () => {
    const { navigator, wheel, onChange } = attach();
    navigator.dispose();
    wheel({ ctrlKey: true, deltaY: 100, clientX: 500 });
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('follow playhead', () => {
  it.each([
    [null, true],
    ['off', false],
    ['on', true],
    ['yes', true],
  ])('a stored %j reads as %s', (stored, on) => {
    expect(readFollowPlayhead({ getItem: () => stored })).toBe(on);
  });

  it('reads unreadable storage as on and ignores a failed write', () => {
    const failing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    expect(readFollowPlayhead(failing)).toBe(true);
    expect(() => writeFollowPlayhead(failing, false)).not.toThrow();
    const stored = new Map<string, string>();
    writeFollowPlayhead({ setItem: (key, value) => stored.set(key, value) }, false);
    expect(stored.get(FOLLOW_PLAYHEAD_KEY)).toBe('off');
  });

  it('moves the playhead until the middle, then scrolls the window under it', () => {
    const window = { start: 0, span: 10 };
    expect(followWindow(60, 3, window)).toBeNull();
    expect(playheadFraction(3, window, 60, true, true)).toBeCloseTo(0.3, 12);
    expect(followWindow(60, 7, window)).toEqual({ start: 2, span: 10 });
    expect(playheadFraction(7, { start: 2, span: 10 }, 60, true, true)).toBe(0.5);
    expect(playheadFraction(12.5, window, 60, true, false)).toBeNull();
    expect(followWindow(10, 7, window)).toBeNull();
  });
});

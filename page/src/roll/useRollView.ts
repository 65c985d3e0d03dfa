// The piano roll's window and view options: the stored time and pitch windows, the ruler mode
// and meter, the overlay switches and follow-playhead, the plot's measured width, wheel and
// pinch navigation, and the reports to the host that save the view with the session.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { FOLLOW_PLAYHEAD_KEY, readFollowPlayhead, writeFollowPlayhead } from './followPlayhead';
import { type Meter, type ShortBar, meterOfView, normalizeMeter } from './meter';
import { TimelineNavigator, type TimelineView } from './timelineNavigator';
import {
  DEFAULT_PLOT_WIDTH,
  type PianoView,
  type PitchWindow,
  type RulerMode,
  type TimeWindow,
  clampPitchWindow,
  clampTimeWindow,
  laneCount,
} from './viewGeometry';

export interface RollViewInputs {
  duration: number;
  bounds: PitchWindow;
  /** The navigator lives while there is an analysis to navigate. */
  navigable: boolean;
  analysisId: string | null;
  playing: boolean;
  savedView?: PianoView | null;
  barOffsetBeats?: number;
  onBarOffset?: (beats: number) => void;
  onViewChange?: (view: PianoView) => void;
  timeline: RefObject<HTMLElement | null>;
  plot: RefObject<HTMLElement | null>;
}

const storage = () => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

const MOVED_SECONDS = 1e-6;
/** The view reaches the host once a pan, zoom or wheel has rested this long, not every frame. */
export const VIEW_REPORT_DELAY_MS = 400;

export function useRollView(inputs: RollViewInputs) {
  const { duration, bounds, savedView } = inputs;
  // Taken from the saved view once: the host makes a new roll for every analysis.
  const [stored, setStored] = useState(() => ({
    time: savedView?.time ?? null,
    pitch: savedView?.pitch ?? null,
  }));
  const [ruler, setRuler] = useState<RulerMode>(savedView?.ruler ?? 'time');
  const [meter, setMeter] = useState(() => normalizeMeter({ meter: meterOfView(savedView), shortBars: savedView?.shortBars ?? [] }));
  const [localOffset, setLocalOffset] = useState(savedView?.barOffsetBeats ?? 0);
  const [original, setOriginal] = useState(savedView?.original ?? true);
  const [corrected, setCorrected] = useState(savedView?.corrected ?? true);
  const [follow, setFollowState] = useState(() => readFollowPlayhead(storage()));
  const [plotWidth, setPlotWidth] = useState(DEFAULT_PLOT_WIDTH);

  const known = duration > 0 ? duration : 1;
  // The same window keeps the same object, so the roll's memoised layers skip renders that
  // change nothing they draw.
  const clampedTime = clampTimeWindow(known, stored.time?.start ?? 0, stored.time?.span ?? known);
  const time = useMemo(() => clampedTime, [clampedTime.start, clampedTime.span]);
  const clampedPitch = stored.pitch ? clampPitchWindow(bounds, stored.pitch.low, laneCount(stored.pitch)) : bounds;
  const pitch = useMemo(() => clampedPitch, [clampedPitch.low, clampedPitch.high]);
  const barOffset = inputs.barOffsetBeats ?? localOffset;

  // A pan turns following off at every move: the choice is stored once, when it changes.
  const following = useRef(follow);
  following.current = follow;
  const setFollow = useCallback((on: boolean) => {
    if (on === following.current) return;
    following.current = on;
    setFollowState(on);
    writeFollowPlayhead(storage(), on);
  }, []);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === FOLLOW_PLAYHEAD_KEY) setFollowState(readFollowPlayhead(storage()));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);

  const setTime = useCallback((next: TimeWindow | null) => setStored((was) => ({ ...was, time: next })), []);
  const setPitch = useCallback((next: PitchWindow | null) => setStored((was) => ({ ...was, pitch: next })), []);
  /**
   * A pan by the user, as opposed to the window following the playhead, turns following off.
   * A pan to where the window stands (a press on the strip's window) renders nothing again.
   */
  const pan = useCallback(
    (start: number) => {
      setFollow(false);
      if (start !== time.start) setTime({ start, span: time.span });
    },
    [setFollow, setTime, time.start, time.span],
  );

  // The plot's width steers the ruler's density.
  useLayoutEffect(() => {
    const element = inputs.plot.current;
    if (!element) return;
    const measure = () => setPlotWidth(Math.max(1, element.clientWidth || DEFAULT_PLOT_WIDTH));
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [inputs.plot]);

  // Wheel and pinch over the timeline, for as long as there is something to navigate.
  const navigator = useRef<TimelineNavigator | null>(null);
  const latest = useRef({ time, pitch });
  latest.current = { time, pitch };
  const navigatorOptions = {
    duration: known,
    bounds,
    view: { time, pitch },
    geometry: () => inputs.plot.current?.getBoundingClientRect() ?? { left: 0, top: 0, width: 0, height: 0 },
    onChange: (view: TimelineView) => {
      const was = latest.current.time;
      if (Math.abs(view.time.start - was.start) > MOVED_SECONDS && view.time.span === was.span) setFollow(false);
      setStored({ time: view.time, pitch: view.pitch });
    },
  };
  const attach = inputs.navigable && duration > 0;
  useEffect(() => {
    const element = inputs.timeline.current;
    if (!attach || !element) return;
    const created = new TimelineNavigator(element, navigatorOptions);
    navigator.current = created;
    return () => {
      created.dispose();
      navigator.current = null;
    };
    // Attached afresh per analysis; the options reach it through update() below.
  }, [attach, inputs.analysisId, inputs.timeline]);
  useEffect(() => navigator.current?.update(navigatorOptions));

  // Reports: what playback scrolls never reaches the saved view.
  const reported = useRef<string | null>(null);
  const timeBeforePlay = useRef<TimeWindow | null>(stored.time);
  if (!inputs.playing) timeBeforePlay.current = stored.time;
  const report: PianoView = {
    time: inputs.playing ? timeBeforePlay.current : stored.time,
    pitch: stored.pitch,
    original,
    corrected,
    ruler,
    meter: meter.meter,
    shortBars: meter.shortBars,
    barOffsetBeats: barOffset,
  };
  const reportText = JSON.stringify(report);
  const onViewChange = useRef(inputs.onViewChange);
  onViewChange.current = inputs.onViewChange;
  const pending = useRef<string | null>(null);
  const flush = useCallback(() => {
    const text = pending.current;
    pending.current = null;
    if (text === null || text === reported.current) return;
    reported.current = text;
    onViewChange.current?.(JSON.parse(text) as PianoView);
  }, []);
  useEffect(() => {
    if (reported.current === null) {
      reported.current = reportText;
      return;
    }
    pending.current = reportText;
    const timer = window.setTimeout(flush, VIEW_REPORT_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [reportText, flush]);
  // A view still resting when the roll goes away is reported then.
  useEffect(() => flush, [flush]);

  const changeBarOffset = (beats: number) => {
    if (inputs.onBarOffset) inputs.onBarOffset(beats);
    else setLocalOffset(beats);
  };

  return {
    time,
    pitch,
    storedTime: stored.time,
    storedPitch: stored.pitch,
    setTime,
    setPitch,
    pan,
    ruler,
    setRuler,
    meter: meter as { meter: Meter; shortBars: ShortBar[] },
    setMeter,
    barOffset,
    setBarOffset: changeBarOffset,
    original,
    setOriginal,
    corrected,
    setCorrected,
    follow,
    setFollow,
    plotWidth,
    cancelPinch: () => navigator.current?.cancel(),
  };
}

export type RollView = ReturnType<typeof useRollView>;

// The plot's canvas, laid over its SVG: paints the scene once each time it changes, at the
// screen's pixel ratio, and again when its size or the theme changes, since its colours come
// from the style sheets' custom properties as they resolve at the time of painting. It is cut
// into tiles of one note block each, side by side, so a pan paints only the block it brings
// in: a canvas painted again made WebKit redraw all of it, and a pan at speed brings in a
// block every frame. The tiles cover the stretch of song the SVG's note blocks do, at their
// kept scale, and move and stretch under the shown window as they do: pans and zooms within
// that scale cost a style change, and a painting for each tile that comes in. A tile's canvas
// outlives the plot: a new one costs a fresh backing store, so a remounted plot takes over
// the last plot's canvases, each tile its own.
import { type RefObject, useEffect, useLayoutEffect, useReducer, useRef, useState } from 'react';
import { type CanvasSize, paintPlotScene } from './paintPlotScene';
import { type PlotScene, sameOutlines } from './plotScene';
import type { TimeWindow } from './viewGeometry';

/** One tile: the note block it paints, and its scene, whose units span the kept span from the block's start. */
export interface CanvasTile {
  index: number;
  scene: PlotScene;
}

interface PlotCanvasProps {
  /** Consecutive tiles, the first the block the shown window starts in. */
  tiles: readonly CanvasTile[];
  /** Plot units down the plot. */
  units: number;
  /** The seconds of song a tile spans, and the span the plot's width stood for when it was laid out. */
  tileSeconds: number;
  keptSpan: number;
  time: TimeWindow;
}

/** Widens the tiles' row to the extent at the kept scale and puts it under the shown window. */
export function canvasPlacement(extent: TimeWindow, keptSpan: number, time: TimeWindow) {
  return {
    width: `${(100 * extent.span) / keptSpan}%`,
    transform: `scaleX(${keptSpan / time.span}) translateX(${(100 * (extent.start - time.start)) / extent.span}%)`,
  };
}

/** The colours a canvas resolved, and the theme they hold in. */
const resolvedColours = new WeakMap<HTMLCanvasElement, { theme: string; colours: Map<string, string> }>();

/**
 * A canvas takes neither custom properties nor light-dark pairs, so each colour is resolved
 * through the element's own computed style, once a theme: the answers hold until the theme
 * turns, and go with the canvas to the plot that takes it over, which would otherwise force
 * a style pass for each colour of its first painting.
 */
function colourReader(element: HTMLCanvasElement, theme: string) {
  let kept = resolvedColours.get(element);
  if (kept?.theme !== theme) {
    kept = { theme, colours: new Map() };
    resolvedColours.set(element, kept);
  }
  const { colours } = kept;
  return (css: string) => {
    let resolved = colours.get(css);
    if (resolved === undefined) {
      element.style.color = css;
      resolved = getComputedStyle(element).color;
      element.style.color = '';
      colours.set(css, resolved);
    }
    return resolved;
  };
}

// Asked for once: the list answers each later question without the query being parsed again,
// and the plot asks at every commit.
let darkScheme: MediaQueryList | null | undefined;
const prefersDark = () => (darkScheme ??= window.matchMedia?.('(prefers-color-scheme: dark)') ?? null);

interface Repaints {
  /** The host's size as last observed, so a painting need not ask for a layout to learn it. */
  size: { width: number; height: number } | null;
}

/**
 * Follows what asks for a new painting though the scene is the same, the host's size and the
 * theme, and renders the canvas again when either changes.
 */
function useRepaints(host: RefObject<HTMLDivElement | null>): Repaints {
  const [, turn] = useReducer((count: number) => count + 1, 0);
  const kept = useRef<Repaints>({ size: null });
  useEffect(() => {
    const themeTurn = () => turn();
    const theme = new MutationObserver(themeTurn);
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    const scheme = prefersDark();
    scheme?.addEventListener('change', themeTurn);
    const size = new ResizeObserver((entries) => {
      const box = entries.at(-1)?.contentRect;
      if (box) kept.current.size = { width: box.width, height: box.height };
      turn();
    });
    if (host.current) size.observe(host.current);
    return () => {
      theme.disconnect();
      size.disconnect();
      scheme?.removeEventListener('change', themeTurn);
    };
  }, [host]);
  return kept.current;
}

/** An element's layout size, unrounded and untransformed, as a resize observer reports it. */
function layoutSize(element: HTMLElement) {
  const style = getComputedStyle(element);
  return { width: parseFloat(style.width) || 0, height: parseFloat(style.height) || 0 };
}

/** What a canvas shows: a scene painted at a size in a theme. */
interface Painting extends CanvasSize {
  scene: PlotScene;
  theme: string;
}

const showing = new WeakMap<HTMLCanvasElement, Painting>();

/** The theme as the app's attribute and the system's choice set it, the two things the colours follow. */
const themeNow = () => `${document.documentElement.dataset.theme ?? ''}|${prefersDark()?.matches ?? ''}`;

/**
 * Whether the canvas already shows the painting: a plot mounted again over the same song
 * takes over the last plot's canvas with its pixels, and need not paint them again.
 */
function isShowing(element: HTMLCanvasElement, painting: Painting): boolean {
  const shown = showing.get(element);
  return (
    shown !== undefined &&
    shown.scene.notes === painting.scene.notes &&
    shown.scene.curves === painting.scene.curves &&
    sameOutlines(shown.scene.outlines, painting.scene.outlines) &&
    shown.width === painting.width &&
    shown.height === painting.height &&
    shown.ratio === painting.ratio &&
    shown.units === painting.units &&
    shown.theme === painting.theme
  );
}

// Each tile's canvas, kept by the index of its block while no tile holds it: room for the
// tiles of two plots, so a plot and its replacement never make canvases of their own.
const spareCanvases = new Map<number, HTMLCanvasElement>();
const MAX_SPARE_CANVASES = 16;

function freshCanvas(): HTMLCanvasElement {
  const element = document.createElement('canvas');
  // A lost context comes back blank, with nothing to take over.
  element.addEventListener('contextlost', () => showing.delete(element));
  return element;
}

/** The canvas the block's last tile held, else the one last let go of, else a new one. */
function takeCanvas(index: number): HTMLCanvasElement {
  const own = spareCanvases.get(index);
  const [key, element] = own ? [index, own] : ([...spareCanvases].at(-1) ?? [null, freshCanvas()]);
  if (key !== null) spareCanvases.delete(key);
  return element;
}

function releaseCanvas(index: number, element: HTMLCanvasElement) {
  spareCanvases.delete(index);
  spareCanvases.set(index, element);
  for (const key of spareCanvases.keys()) {
    if (spareCanvases.size <= MAX_SPARE_CANVASES) break;
    spareCanvases.delete(key);
  }
}

/** A tile's place in the row, holding a spare canvas for as long as the tile is mounted. */
function PlotTile({ index, canvases }: { index: number; canvases: Map<number, HTMLCanvasElement> }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = takeCanvas(index);
    host.current?.append(element);
    canvases.set(index, element);
    return () => {
      element.remove();
      canvases.delete(index);
      releaseCanvas(index, element);
    };
  }, [index, canvases]);
  return <div ref={host} className="plot-tile" />;
}

/** Whether a tile's stretch of song shows in the window. */
const inSight = (index: number, tileSeconds: number, time: TimeWindow) =>
  (index + 1) * tileSeconds > time.start && index * tileSeconds < time.start + time.span;

/**
 * Runs a task once the frame about to be drawn has been drawn: animation-frame callbacks run
 * as a frame begins, and a task they post runs after it. Cancels what it has not run yet.
 */
function afterFrame(task: () => void): () => void {
  let timer = 0;
  const frame = requestAnimationFrame(() => {
    timer = window.setTimeout(task);
  });
  return () => {
    cancelAnimationFrame(frame);
    window.clearTimeout(timer);
  };
}

export function PlotCanvas({ tiles, units, tileSeconds, keptSpan, time }: PlotCanvasProps) {
  const host = useRef<HTMLDivElement>(null);
  const repaints = useRepaints(host);
  const [canvases] = useState(() => new Map<number, HTMLCanvasElement>());
  // The paintings of tiles out of sight, by canvas, and the cancelling of the task that paints them.
  const [later] = useState(() => new Map<HTMLCanvasElement, () => void>());
  const cancelWaiting = useRef<(() => void) | null>(null);
  // Where the window started at the last commit: a pan moves it.
  const lastStart = useRef(time.start);
  useEffect(
    () => () => {
      cancelWaiting.current?.();
      cancelWaiting.current = null;
    },
    [],
  );

  // Painted before the browser paints, so the canvas never shows a window the SVG has left;
  // sized from the host's observed size, since measuring the canvas just after the commit
  // would lay the page out once more than the frame does. Before the first report the host is
  // measured as its observer will report it, so the report asks for no painting of its own.
  // Every commit looks at every tile: one whose painting is unchanged costs a comparison. A
  // tile out of sight is painted once the frame has been drawn while the window moves: a pan
  // brings in its block ahead of the window, and painting it was a large part of the pan's
  // frame. Over a window that stays, every tile is painted at once: a new scene there (an
  // edit, a theme, a remount) painted later cost the next frame more than it saved this one.
  useLayoutEffect(() => {
    const ratio = window.devicePixelRatio || 1;
    // A tile's scene spans the kept span from the tile's start, as wide as the plot.
    const { width, height } = repaints.size ?? layoutSize(host.current!);
    const pixels = [Math.max(1, Math.round(((width * tileSeconds) / keptSpan) * ratio)), Math.max(1, Math.round(height * ratio))];
    const theme = themeNow();
    const moving = time.start !== lastStart.current;
    lastStart.current = time.start;
    for (const { index, scene } of tiles) {
      const element = canvases.get(index);
      const context = element?.getContext('2d');
      if (!element || !context) continue;
      if (element.width !== pixels[0]) element.width = pixels[0];
      if (element.height !== pixels[1]) element.height = pixels[1];
      const painting = { scene, width, height, ratio, units, theme };
      later.delete(element);
      if (isShowing(element, painting)) continue;
      const paint = () => {
        paintPlotScene(context, scene, painting, colourReader(element, theme));
        showing.set(element, painting);
      };
      if (!moving || inSight(index, tileSeconds, time)) paint();
      else {
        // Until then it shows no painting a plot taking it over could keep.
        showing.delete(element);
        later.set(element, paint);
      }
    }
    if (later.size > 0 && !cancelWaiting.current) {
      cancelWaiting.current = afterFrame(() => {
        cancelWaiting.current = null;
        for (const paint of later.values()) paint();
        later.clear();
      });
    }
  });

  const extent = { start: (tiles[0]?.index ?? 0) * tileSeconds, span: tiles.length * tileSeconds };
  const placement = tiles.length > 0 ? canvasPlacement(extent, keptSpan, time) : null;
  return (
    <div ref={host} className="plot-canvas" aria-hidden="true">
      {placement ? (
        <div className="plot-canvas-tiles" style={placement}>
          {tiles.map(({ index }) => (
            <PlotTile key={index} index={index} canvases={canvases} />
          ))}
        </div>
      ) : null}
    </div>
  );
}

// The plot's canvas, laid over its SVG: paints the scene once each time it changes, at the
// screen's pixel ratio, and again when its size or the theme changes, since its colours come
// from the style sheets' custom properties as they resolve at the time of painting. A plot's
// canvas outlives the plot: a new one costs a fresh backing store, which the browser takes
// tens of milliseconds to set up at a plot's size, so a remounted plot takes over the last.
// The painting covers the stretch of song the SVG's note blocks do, at their kept scale, and
// moves and stretches under the shown window as they do: pans and zooms within that scale
// cost a style change, not a painting.
import { type RefObject, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { type CanvasSize, paintPlotScene } from './paintPlotScene';
import { type PlotScene, sameOutlines } from './plotScene';
import type { TimeWindow } from './viewGeometry';

interface PlotCanvasProps {
  scene: PlotScene;
  /** Plot units down the plot. */
  units: number;
  /** The stretch of song the scene spans, and the span the plot's width stood for when it was laid out. */
  extent: TimeWindow;
  keptSpan: number;
  time: TimeWindow;
}

/** Widens the canvas to the extent at the kept scale and puts it under the shown window. */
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

interface Repaints {
  /** Changes whenever a new painting is asked for though the scene is the same. */
  turns: number;
  /** The host's size as last observed, so a painting need not ask for a layout to learn it. */
  size: { width: number; height: number } | null;
}

/** Follows what asks for a new painting though the scene is the same: the host's size and the theme. */
function useRepaints(host: RefObject<HTMLDivElement | null>): Repaints {
  const [turns, turn] = useReducer((count: number) => count + 1, 0);
  const kept = useRef<Omit<Repaints, 'turns'>>({ size: null });
  useEffect(() => {
    const themeTurn = () => turn();
    const theme = new MutationObserver(themeTurn);
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    const scheme = window.matchMedia?.('(prefers-color-scheme: dark)');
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
  return { turns, ...kept.current };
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
const themeNow = () => `${document.documentElement.dataset.theme ?? ''}|${window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? ''}`;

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

const spareCanvases: HTMLCanvasElement[] = [];
const MAX_SPARE_CANVASES = 2;

function freshCanvas(): HTMLCanvasElement {
  const element = document.createElement('canvas');
  // A lost context comes back blank, with nothing to take over.
  element.addEventListener('contextlost', () => showing.delete(element));
  return element;
}

/** Takes a spare canvas into the host for as long as the host is mounted. */
function usePooledCanvas(host: RefObject<HTMLDivElement | null>): RefObject<HTMLCanvasElement | null> {
  const canvas = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const element = spareCanvases.pop() ?? freshCanvas();
    host.current?.append(element);
    canvas.current = element;
    return () => {
      element.remove();
      canvas.current = null;
      if (spareCanvases.length < MAX_SPARE_CANVASES) spareCanvases.push(element);
    };
  }, [host]);
  return canvas;
}

export function PlotCanvas({ scene, units, extent, keptSpan, time }: PlotCanvasProps) {
  const host = useRef<HTMLDivElement>(null);
  const canvas = usePooledCanvas(host);
  const repaints = useRepaints(host);

  useLayoutEffect(() => {
    const style = canvas.current?.style;
    if (!style) return;
    const placement = canvasPlacement(extent, keptSpan, time);
    style.width = placement.width;
    style.transform = placement.transform;
  });

  // Painted before the browser paints, so the canvas never shows a window the SVG has left;
  // sized from the host's observed size, since measuring the canvas just after the commit
  // would lay the page out once more than the frame does. Before the first report the host is
  // measured as its observer will report it, so the report asks for no painting of its own.
  useLayoutEffect(() => {
    const element = canvas.current;
    const context = element?.getContext('2d');
    if (!element || !context) return;
    const ratio = window.devicePixelRatio || 1;
    const size = repaints.size ?? layoutSize(host.current!);
    const width = (size.width * extent.span) / keptSpan;
    const height = size.height;
    const pixels = [Math.max(1, Math.round(width * ratio)), Math.max(1, Math.round(height * ratio))];
    if (element.width !== pixels[0]) element.width = pixels[0];
    if (element.height !== pixels[1]) element.height = pixels[1];
    const painting = { scene, width, height, ratio, units, theme: themeNow() };
    if (isShowing(element, painting)) return;
    paintPlotScene(context, scene, painting, colourReader(element, painting.theme));
    showing.set(element, painting);
  }, [scene, units, repaints.turns]);

  return <div ref={host} className="plot-canvas" aria-hidden="true" />;
}

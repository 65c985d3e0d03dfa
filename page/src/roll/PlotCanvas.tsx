// The plot's canvas, laid over its SVG: paints the scene once each time it changes, at the
// screen's pixel ratio, and again when its size or the theme changes, since its colours come
// from the style sheets' custom properties as they resolve at the time of painting. A plot's
// canvas outlives the plot: a new one costs a fresh backing store, which the browser takes
// tens of milliseconds to set up at a plot's size, so a remounted plot takes over the last.
import { type RefObject, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { paintPlotScene } from './paintPlotScene';
import type { PlotScene } from './plotScene';

interface PlotCanvasProps {
  scene: PlotScene;
  /** Plot units down the plot. */
  units: number;
}

/**
 * A canvas takes neither custom properties nor light-dark pairs, so each colour is resolved
 * through the element's own computed style. The answers hold while the element's text colour,
 * which follows the theme, stays the same.
 */
function colourReader(element: HTMLElement, kept: { theme: string; colours: Map<string, string> }) {
  element.style.color = '';
  const theme = getComputedStyle(element).color;
  if (theme !== kept.theme) {
    kept.theme = theme;
    kept.colours.clear();
  }
  return (css: string) => {
    let resolved = kept.colours.get(css);
    if (resolved === undefined) {
      element.style.color = css;
      resolved = getComputedStyle(element).color;
      element.style.color = '';
      kept.colours.set(css, resolved);
    }
    return resolved;
  };
}

/**
 * Counts what asks for a new painting though the scene is the same: the element's size, the
 * attribute the app's theme sets and the system's own choice of theme.
 */
function useRepaints(canvas: RefObject<HTMLCanvasElement | null>): number {
  const [turns, turn] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    const theme = new MutationObserver(turn);
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    const scheme = window.matchMedia?.('(prefers-color-scheme: dark)');
    scheme?.addEventListener('change', turn);
    const size = new ResizeObserver(turn);
    if (canvas.current) size.observe(canvas.current);
    return () => {
      theme.disconnect();
      size.disconnect();
      scheme?.removeEventListener('change', turn);
    };
  }, [canvas]);
  return turns;
}

const spareCanvases: HTMLCanvasElement[] = [];
const MAX_SPARE_CANVASES = 2;

/** Takes a spare canvas into the host for as long as the host is mounted. */
function usePooledCanvas(host: RefObject<HTMLDivElement | null>): RefObject<HTMLCanvasElement | null> {
  const canvas = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const element = spareCanvases.pop() ?? document.createElement('canvas');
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

export function PlotCanvas({ scene, units }: PlotCanvasProps) {
  const host = useRef<HTMLDivElement>(null);
  const canvas = usePooledCanvas(host);
  const colours = useRef({ theme: '', colours: new Map<string, string>() });
  const repaints = useRepaints(canvas);

  // Painted before the browser paints, so the canvas never shows a window the SVG has left.
  useLayoutEffect(() => {
    const element = canvas.current;
    const context = element?.getContext('2d');
    if (!element || !context) return;
    const ratio = window.devicePixelRatio || 1;
    const width = element.clientWidth;
    const height = element.clientHeight;
    const pixels = [Math.max(1, Math.round(width * ratio)), Math.max(1, Math.round(height * ratio))];
    if (element.width !== pixels[0]) element.width = pixels[0];
    if (element.height !== pixels[1]) element.height = pixels[1];
    paintPlotScene(context, scene, { width, height, ratio, units }, colourReader(element, colours.current));
  }, [scene, units, repaints]);

  return <div ref={host} className="plot-canvas" aria-hidden="true" />;
}

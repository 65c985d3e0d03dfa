import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { countPaints } from '../testing/canvas';
import { render, rerender } from '../testing/render';
import { PlotCanvas } from './PlotCanvas';

const scene = { notes: [], curves: [], outlines: [] };

/** Stands in for the resize observer: the returned function reports a size to the last one made. */
function observeSizes() {
  let report: ResizeObserverCallback = () => {};
  const observer = vi.spyOn(globalThis, 'ResizeObserver').mockImplementation(function (this: unknown, callback: ResizeObserverCallback) {
    report = callback;
    return { observe() {}, unobserve() {}, disconnect() {} } as unknown as ResizeObserver;
  } as never);
  return {
    report: (width: number, height: number) => act(() => report([{ contentRect: { width, height } } as ResizeObserverEntry], {} as ResizeObserver)),
    restore: () => observer.mockRestore(),
  };
}

describe('PlotCanvas', () => {
  it('sizes its backing store from the observed size of its host, and paints again when the theme turns', async () => {
    const sizes = observeSizes();
    const canvas = countPaints();
    // Two tiles of 1 s each in a kept 4 s span: each tile is a quarter of the host's width.
    const tiles = [0, 1].map((index) => ({ index, scene: { ...scene } }));
    const host = render(<PlotCanvas tiles={tiles} units={100} tileSeconds={1} keptSpan={4} time={{ start: 0, span: 4 }} />);
    const painted = canvas.paints();
    sizes.report(400, 150);
    const ratio = window.devicePixelRatio || 1;
    expect([...host.querySelectorAll('canvas')].map((element) => [element.width, element.height])).toEqual([
      [100 * ratio, 150 * ratio],
      [100 * ratio, 150 * ratio],
    ]);
    expect(canvas.paints()).toBe(painted + 2);
    // The theme's observer reports after the change, as a microtask.
    await act(async () => document.documentElement.setAttribute('data-theme', 'light'));
    expect(canvas.paints()).toBe(painted + 4);
    document.documentElement.removeAttribute('data-theme');
    canvas.restore();
    sizes.restore();
  });

  it('resolves each colour once a theme, and a remounted plot keeps the colours its canvas resolved', async () => {
    const sizes = observeSizes();
    const canvas = countPaints();
    const computed = vi.spyOn(window, 'getComputedStyle');
    const colourReads = () => computed.mock.calls.filter(([element]) => element instanceof HTMLCanvasElement).length;
    const curved = () => ({ ...scene, curves: [{ kind: 'corrected' as const, points: [0, 1, 2, 3], ends: [4] }] });
    const plot = (key: string) => <PlotCanvas key={key} tiles={[{ index: 0, scene: curved() }]} units={100} tileSeconds={4} keptSpan={4} time={{ start: 0, span: 4 }} />;
    render(plot('first'));
    sizes.report(400, 150);
    expect(colourReads()).toBe(1);
    // The plot mounted again takes over the canvas and paints its new scene without a style pass.
    const painted = canvas.paints();
    rerender(plot('again'));
    sizes.report(400, 150);
    expect(canvas.paints()).toBeGreaterThan(painted);
    expect(colourReads()).toBe(1);
    await act(async () => document.documentElement.setAttribute('data-theme', 'light'));
    expect(colourReads()).toBe(2);
    document.documentElement.removeAttribute('data-theme');
    computed.mockRestore();
    canvas.restore();
    sizes.restore();
  });
});

import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { countPaints } from '../testing/canvas';
import { render } from '../testing/render';
import { PlotCanvas } from './PlotCanvas';

const scene = { notes: [], curves: [], outlines: [] };

describe('PlotCanvas', () => {
  it('sizes its backing store from the observed size of its host, and paints again when the theme turns', async () => {
    let report: ResizeObserverCallback = () => {};
    const observer = vi.spyOn(globalThis, 'ResizeObserver').mockImplementation(function (this: unknown, callback: ResizeObserverCallback) {
      report = callback;
      return { observe() {}, unobserve() {}, disconnect() {} } as unknown as ResizeObserver;
    } as never);
    const canvas = countPaints();
    // The scene spans 7 s of a kept 4 s span: the canvas is 1.75 host widths across.
    const host = render(<PlotCanvas scene={scene} units={100} extent={{ start: 0, span: 7 }} keptSpan={4} time={{ start: 0, span: 4 }} />);
    const painted = canvas.paints();
    act(() => report([{ contentRect: { width: 400, height: 150 } } as ResizeObserverEntry], {} as ResizeObserver));
    const element = host.querySelector('canvas')!;
    expect([element.width, element.height]).toEqual([700 * (window.devicePixelRatio || 1), 150 * (window.devicePixelRatio || 1)]);
    expect(canvas.paints()).toBe(painted + 1);
    // The theme's observer reports after the change, as a microtask.
    await act(async () => document.documentElement.setAttribute('data-theme', 'light'));
    expect(canvas.paints()).toBe(painted + 2);
    document.documentElement.removeAttribute('data-theme');
    canvas.restore();
    observer.mockRestore();
  });
});

// A stand-in for the 2D context jsdom lacks: accepts every call and counts the clearings,
// with which each painting begins.
import { act } from 'react';
import { vi } from 'vitest';

export function countPaints(): { paints: () => number; restore: () => void } {
  let paints = 0;
  const context = new Proxy({ canvas: { width: 1, height: 1 } } as Record<string | symbol, unknown>, {
    get: (target, name) => (name === 'clearRect' ? () => (paints += 1) : name in target ? target[name] : () => {}),
    set: (target, name, value) => ((target[name] = value), true),
  });
  const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never);
  return { paints: () => paints, restore: () => getContext.mockRestore() };
}

/** Waits until the frame after the last commit has been drawn, when a plot paints its tiles out of sight. */
export const frameDrawn = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve))));

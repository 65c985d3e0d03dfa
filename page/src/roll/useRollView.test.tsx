import { act, useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRoot } from 'react-dom/client';
import '../testing/render';
import { VIEW_REPORT_DELAY_MS, useRollView, type RollView } from './useRollView';
import type { PianoView } from './viewGeometry';

let roll!: RollView;
let renders = 0;
function Probe({ onViewChange }: { onViewChange: (view: PianoView) => void }) {
  renders += 1;
  const timeline = useRef<HTMLDivElement>(null);
  const plot = useRef<HTMLDivElement>(null);
  roll = useRollView({
    duration: 60,
    bounds: { low: 48, high: 72 },
    navigable: false,
    analysisId: 'a',
    playing: false,
    onViewChange,
    timeline,
    plot,
  });
  return <div ref={plot} />;
}

describe('the roll’s view reports', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a pan reaches the host once it rests, not every frame; a view still resting is reported when the roll goes away', () => {
    const reported = vi.fn();
    const root = createRoot(document.createElement('div'));
    act(() => root.render(<Probe onViewChange={reported} />));
    for (let start = 1; start <= 20; start += 1) act(() => roll.setTime({ start, span: 10 }));
    expect(roll.time).toEqual({ start: 20, span: 10 });
    expect(reported).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(VIEW_REPORT_DELAY_MS));
    expect(reported).toHaveBeenCalledTimes(1);
    expect(reported.mock.calls[0][0].time).toEqual({ start: 20, span: 10 });

    const unchanged = roll.time;
    act(() => roll.setPitch({ low: 50, high: 60 }));
    expect(roll.time).toBe(unchanged);

    act(() => roll.setTime({ start: 30, span: 10 }));
    act(() => root.unmount());
    expect(reported).toHaveBeenCalledTimes(2);
    expect(reported.mock.calls[1][0].time).toEqual({ start: 30, span: 10 });
  });

  it('a pan turns following off once, storing the choice once, and following again stores it again; a pan to where the window stands keeps it', () => {
    localStorage.clear();
    const writes = vi.spyOn(Storage.prototype, 'setItem');
    const root = createRoot(document.createElement('div'));
    act(() => root.render(<Probe onViewChange={() => {}} />));
    act(() => roll.setTime({ start: 0, span: 10 }));
    expect(roll.follow).toBe(true);
    for (let start = 1; start <= 5; start += 1) act(() => roll.pan(start));
    expect(roll.follow).toBe(false);
    expect(roll.time).toEqual({ start: 5, span: 10 });
    expect(writes).toHaveBeenCalledTimes(1);
    // A press on the strip's window pans to where it stands: the roll is not drawn again.
    const rendered = renders;
    act(() => roll.pan(5));
    expect(renders).toBe(rendered);
    act(() => roll.setFollow(true));
    expect(roll.follow).toBe(true);
    expect(writes).toHaveBeenCalledTimes(2);
    writes.mockRestore();
    act(() => root.unmount());
  });
});

import { useEffect, useLayoutEffect, useRef } from 'react';
import { formatClock } from '../ui';

export interface TransportClockProps {
  playing: boolean;
  positionSeconds: number;
  durationSeconds: number | null;
  currentPosition: () => number;
}

// While playing, the position is written straight into the text on every frame: re-rendering
// the bar sixty times a second would cost more than the clock is worth. The position's text is
// therefore always written here, never rendered by React, so the two writers never disagree.
export function TransportClock({ playing, positionSeconds, durationSeconds, currentPosition }: TransportClockProps) {
  const position = useRef<HTMLSpanElement>(null);
  const empty = durationSeconds === null;
  const read = useRef(currentPosition);
  read.current = currentPosition;
  useLayoutEffect(() => {
    if (!playing || empty) position.current!.textContent = formatClock(empty ? null : positionSeconds);
  }, [playing, empty, positionSeconds]);
  useEffect(() => {
    if (!playing || empty) return;
    let frame = requestAnimationFrame(function tick() {
      position.current!.textContent = formatClock(read.current());
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [playing, empty]);
  return (
    <div className="transport-clock" role="timer" aria-label="Playback position" data-empty={String(empty)}>
      <span ref={position} />
      <span className="transport-clock-divider">/</span>
      <span>{formatClock(durationSeconds)}</span>
    </div>
  );
}

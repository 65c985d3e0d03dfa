// The playhead over the plot: its own canvas, repainted every animation frame while playing
// so the plot never redraws for it. While following, the same loop keeps the window centred.
import { useEffect, useRef } from 'react';
import { followWindow, playheadFraction } from './followPlayhead';
import { drawPlayhead } from './playhead';
import type { TimeWindow } from './viewGeometry';

export interface RollPlayheadProps {
  position: number;
  playing: boolean;
  currentPosition?: () => number;
  time: TimeWindow;
  duration: number;
  follow: boolean;
  onFollowWindow: (window: TimeWindow) => void;
}

export function RollPlayhead(props: RollPlayheadProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef(props);
  latest.current = props;
  // Whether the canvas was last left empty: a pan away from the playhead then costs nothing,
  // not the layout and style that measuring the canvas and reading its colour force.
  const blank = useRef(false);

  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const paint = (position: number) => {
      const { time, duration, playing, follow } = latest.current;
      const fraction = playheadFraction(position, time, duration, playing, follow);
      if (fraction === null && blank.current) return;
      blank.current = fraction === null;
      const ratio = window.devicePixelRatio || 1;
      const width = Math.max(1, Math.round(element.clientWidth * ratio));
      const height = Math.max(1, Math.round(element.clientHeight * ratio));
      if (element.width !== width) element.width = width;
      if (element.height !== height) element.height = height;
      const context = element.getContext('2d');
      if (!context) return;
      const colour = getComputedStyle(element).getPropertyValue('--playhead').trim() || '#f80';
      drawPlayhead(context, width, height, fraction, colour, ratio);
    };
    if (!props.playing || !props.currentPosition) {
      paint(props.position);
      return;
    }
    let frame = 0;
    const tick = () => {
      const { currentPosition, duration, follow, time, onFollowWindow } = latest.current;
      const position = currentPosition ? currentPosition() : latest.current.position;
      if (follow) {
        const next = followWindow(duration, position, time);
        if (next) onFollowWindow(next);
      }
      paint(position);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [props.playing, props.currentPosition, props.position, props.time.start, props.time.span, props.duration, props.follow]);

  return <canvas ref={canvas} className="roll-playhead" aria-hidden="true" />;
}

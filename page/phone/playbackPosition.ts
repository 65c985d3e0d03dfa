// Where the phone player is, as pure arithmetic over its anchor and the context clock.
import type { ReviewLoop } from '../src/domain/session';

export interface PlayAnchor {
  /** Context time at which the source starts sounding. */
  start: number;
  /** Vocal time that start corresponds to. */
  offset: number;
  preview: boolean;
  loop: ReviewLoop | null;
}

export function livePosition(anchor: PlayAnchor, now: number, duration: number): number {
  let value = anchor.offset + Math.max(0, now - anchor.start);
  const loop = anchor.loop;
  if (!anchor.preview && loop && value >= loop.endSeconds) {
    const length = loop.endSeconds - loop.startSeconds;
    value = loop.startSeconds + ((value - loop.startSeconds) % length);
  }
  return Math.min(value, duration);
}

/** Where Play starts: from the position, over again at the end, inside an active loop. */
export function playFrom(position: number, duration: number, loop: ReviewLoop | null): number {
  let from = position >= duration ? 0 : position;
  if (loop && (from < loop.startSeconds || from >= loop.endSeconds)) from = loop.startSeconds;
  return Math.min(Math.max(from, 0), Math.max(0, duration - 0.001));
}

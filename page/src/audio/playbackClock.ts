/** The song clock the playback engine publishes: position at context time t is
 * offset + max(0, t − when) × speed, wrapped into the loop. */
export interface PlaybackClock {
  running: boolean;
  when: number;
  offset: number;
  speed: number;
  loop?: { startSeconds: number; endSeconds: number } | null;
}

export const stoppedClock = (): PlaybackClock => ({ running: false, when: 0, offset: 0, speed: 1, loop: null });

export function clockPosition(clock: PlaybackClock, time: number): number {
  const position = clock.offset + Math.max(0, time - clock.when) * clock.speed;
  const loop = clock.loop;
  if (loop && position >= loop.endSeconds) {
    const length = loop.endSeconds - loop.startSeconds;
    if (length > 0) return loop.startSeconds + ((position - loop.startSeconds) % length);
  }
  return position;
}

/** A message's clock, read field by field so that a malformed one cannot reach the audio
 * thread's arithmetic as anything but numbers and booleans. */
export function readClock(value: unknown): PlaybackClock | null {
  if (typeof value !== 'object' || value === null) return null;
  const c = value as Record<string, unknown>;
  const number = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  const loop = c.loop as Record<string, unknown> | null | undefined;
  const hasLoop =
    typeof loop === 'object' && loop !== null && typeof loop.startSeconds === 'number' && typeof loop.endSeconds === 'number';
  return {
    running: c.running === true,
    when: number(c.when, 0),
    offset: number(c.offset, 0),
    speed: number(c.speed, 1),
    loop: hasLoop ? { startSeconds: loop.startSeconds as number, endSeconds: loop.endSeconds as number } : null,
  };
}

// The review loop stays inside the song: a loop past the song's end is cut back to it, or
// removed when it starts there or later (a recording replaced by a shorter one).
import { useEffect } from 'react';
import type { ReviewLoop, SessionAction } from '../domain/session';

/** The loop within a song of `songSeconds`; the same object when it already fits. */
export function boundedLoop(loop: ReviewLoop | null, songSeconds: number): ReviewLoop | null {
  if (!loop || loop.endSeconds <= songSeconds) return loop;
  return loop.startSeconds < songSeconds ? { ...loop, endSeconds: songSeconds } : null;
}

/** Keeps the lead's loop inside the song whenever either changes. */
export function useLoopBound(loop: ReviewLoop | null, songSeconds: number | null, dispatch: (action: SessionAction) => void): void {
  useEffect(() => {
    if (songSeconds === null) return;
    const bounded = boundedLoop(loop, songSeconds);
    if (bounded !== loop) dispatch({ type: 'review/loop', loop: bounded });
  }, [loop, songSeconds, dispatch]);
}

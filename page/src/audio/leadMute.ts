// The lead's section muting, evaluated per sample on the audio thread: the span edges are
// at full level and the lead falls to silence within 15 ms inside each span.

export const MUTE_RAMP_SECONDS = 0.015;

export interface MuteSpans {
  starts: readonly number[];
  ends: readonly number[];
}

export const NO_MUTE: MuteSpans = { starts: [], ends: [] };

/** Pairs in order, each finite, positive in length and not before the last one's end;
 * an odd last value is ignored. */
export function readLeadMute(flat: readonly unknown[]): MuteSpans {
  const starts: number[] = [];
  const ends: number[] = [];
  for (let i = 0; i + 1 < flat.length; i += 2) {
    const start = flat[i];
    const end = flat[i + 1];
    if (typeof start !== 'number' || typeof end !== 'number' || !Number.isFinite(start) || !Number.isFinite(end)) continue;
    if (!(end > start) || (ends.length > 0 && start < ends[ends.length - 1])) continue;
    starts.push(start);
    ends.push(end);
  }
  return { starts, ends };
}

export function muteSpanGain(spans: MuteSpans, t: number): number {
  const { starts, ends } = spans;
  let low = 0;
  let high = starts.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (t < starts[mid]) high = mid - 1;
    else if (t >= ends[mid]) low = mid + 1;
    else return gainInSpan(t, starts[mid], ends[mid], MUTE_RAMP_SECONDS);
  }
  return 1;
}

/** The gain at t inside the span start..end: full level at the edges, silence from fade
 * seconds inside (or from the middle of a shorter span), a raised-cosine between. */
export function gainInSpan(t: number, start: number, end: number, fade: number): number {
  const e = Math.min(t - start, end - t);
  const r = Math.min(fade, (end - start) / 2);
  return e >= r ? 0 : 0.5 + 0.5 * Math.cos((Math.PI * e) / r);
}

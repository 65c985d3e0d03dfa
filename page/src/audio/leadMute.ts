// The lead's section muting, evaluated per sample on the audio thread: the span edges are
// at full level and the lead falls to silence within 15 ms inside each span.

const MUTE_RAMP_SECONDS = 0.015;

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
    else {
      const e = Math.min(t - starts[mid], ends[mid] - t);
      const r = Math.min(MUTE_RAMP_SECONDS, (ends[mid] - starts[mid]) / 2);
      return e >= r ? 0 : 0.5 + 0.5 * Math.cos((Math.PI * e) / r);
    }
  }
  return 1;
}

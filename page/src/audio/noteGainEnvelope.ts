// The per-note gain envelopes a render carries. Version 2 is the core's own envelope and
// must be evaluated exactly as the core paints it, so that wanted minus baked is exactly 0
// where nothing changed; version 1 is the older per-note shape, undone by its own rule.

/** Half-width of each eased step: the core's feather. */
export const FEATHER_SECONDS = 0.06;
const MERGE_SECONDS = 1e-9;
const EMPTY_DB = 1e-12;
const LEGACY_RATE = 48000;
const LEGACY_RAMP_SECONDS = 0.005;
const LEGACY_MIN_FRAMES = 3;

/** One placed note of the playing render, as the live note-volume correction sees it. */
export interface NoteGainRegion {
  noteId: string;
  startSeconds: number;
  endSeconds: number;
  gainDb: number;
  desiredDb?: number;
  envelopeVersion?: number;
  sampleRateHz?: number;
}

export const smootherstep = (x: number): number => (x <= 0 ? 0 : x >= 1 ? 1 : x * x * x * (10 + x * (-15 + 6 * x)));

export const isLegacy = (r: NoteGainRegion) => (r.envelopeVersion ?? 1) < 2;

/** Halves upward, as the legacy envelope placed its samples. */
const nearest = (x: number) => Math.floor(x + 0.5);

export class NoteGainEnvelope {
  private readonly times: Float64Array;
  private readonly dbs: Float64Array;
  private completed = 0;
  private settled = 0;
  private previous = Number.NEGATIVE_INFINITY;

  constructor(regions: readonly NoteGainRegion[], gainOf: (r: NoteGainRegion) => number = (r) => r.gainDb) {
    const events: { time: number; db: number }[] = [];
    for (const r of regions) {
      const gain = gainOf(r);
      if (!Number.isFinite(r.startSeconds) || !Number.isFinite(r.endSeconds) || !Number.isFinite(gain)) continue;
      if (!(r.endSeconds > r.startSeconds) || gain === 0) continue;
      events.push({ time: r.startSeconds, db: gain }, { time: r.endSeconds, db: -gain });
    }
    events.sort((a, b) => a.time - b.time); // stable
    const merged: { time: number; db: number }[] = [];
    for (const e of events) {
      const last = merged.at(-1);
      if (last && Math.abs(e.time - last.time) < MERGE_SECONDS) last.db += e.db;
      else merged.push({ ...e });
    }
    const kept = merged.filter((e) => Math.abs(e.db) > EMPTY_DB);
    this.times = Float64Array.from(kept, (e) => e.time);
    this.dbs = Float64Array.from(kept, (e) => e.db);
  }

  /** dB at song time t; cheapest when asked in rising order, as during playback. */
  gainAt(t: number): number {
    if (!Number.isFinite(t)) return 0;
    if (t < this.previous) {
      this.completed = 0;
      this.settled = 0;
    }
    this.previous = t;
    const times = this.times;
    const count = times.length;
    while (this.completed < count && times[this.completed] + FEATHER_SECONDS <= t) {
      this.settled += this.dbs[this.completed];
      this.completed += 1;
    }
    let result = this.settled;
    for (let i = this.completed; i < count && times[i] - FEATHER_SECONDS < t; i += 1) {
      result += this.dbs[i] * smootherstep((t - times[i] + FEATHER_SECONDS) / (2 * FEATHER_SECONDS));
    }
    return Math.abs(result) < EMPTY_DB ? 0 : result;
  }
}

interface LegacyNote {
  a: number;
  b: number;
  ramp: number;
  sr: number;
  db: number;
}

/** The envelope of renders made before version 2: each note on its own, with raised-cosine
 * ramps inside the note (240 samples at 48 kHz). */
export class LegacyNoteGain {
  readonly notes: readonly LegacyNote[];

  constructor(regions: readonly NoteGainRegion[]) {
    const notes: LegacyNote[] = [];
    for (const r of regions) {
      if (!isLegacy(r) || r.gainDb === 0) continue;
      const sr = r.sampleRateHz ?? LEGACY_RATE;
      const a = nearest(Math.max(0, r.startSeconds) * sr);
      const b = nearest(Math.max(0, r.endSeconds) * sr);
      if (!(b - a >= LEGACY_MIN_FRAMES)) continue;
      const ramp = Math.min(Math.max(1, nearest(LEGACY_RAMP_SECONDS * sr)), Math.floor((b - a) / 2));
      notes.push({ a, b, ramp, sr, db: r.gainDb });
    }
    this.notes = notes;
  }

  gainAt(t: number): number {
    let sum = 0;
    const notes = this.notes;
    for (let k = 0; k < notes.length; k += 1) {
      const n = notes[k];
      const x = t * n.sr;
      if (!(x >= n.a && x < n.b)) continue;
      const i = Math.max(0, Math.min(x - n.a, n.b - 1 - x));
      sum += n.db * (i >= n.ramp ? 1 : 0.5 - 0.5 * Math.cos((Math.PI * i) / n.ramp));
    }
    return sum;
  }
}

// One lead lane's live note-volume correction: the lead times the wanted envelope minus
// the one baked into the render it carries, in dB, sample by sample at the lane's song
// position. A change of regions during playback glides over 30 ms instead of jumping.
// process allocates nothing unless the channel count or block length changes.
import { clockPosition, stoppedClock, type PlaybackClock } from './playbackClock';
import { LegacyNoteGain, NoteGainEnvelope, smootherstep, type NoteGainRegion } from './noteGainEnvelope';

const REGION_GLIDE_SECONDS = 0.03;
const SETTLED_OFFSET_DB = 1e-9;

const sameRegion = (a: NoteGainRegion, b: NoteGainRegion) =>
  a.noteId === b.noteId &&
  a.startSeconds === b.startSeconds &&
  a.endSeconds === b.endSeconds &&
  a.gainDb === b.gainDb &&
  a.desiredDb === b.desiredDb &&
  a.envelopeVersion === b.envelopeVersion &&
  a.sampleRateHz === b.sampleRateHz;

export class NoteGainLane {
  private regions: readonly NoteGainRegion[] = [];
  private desired = new NoteGainEnvelope([]);
  private baked = new NoteGainEnvelope([]);
  private legacy = new LegacyNoteGain([]);
  private clock: PlaybackClock = stoppedClock();
  private previousPosition = Number.NaN;
  private lastTime = Number.NaN;
  private controlOffset = 0;
  private controlStart = 0;
  private output: Float32Array[] = [];

  constructor(readonly sampleRate: number) {}

  private glide(t: number): number {
    return 1 - smootherstep(Math.min(1, Math.max(0, (t - this.controlStart) / REGION_GLIDE_SECONDS)));
  }

  gainAt(position: number): number {
    if (!Number.isFinite(position)) return 0;
    return this.desired.gainAt(position) - this.baked.gainAt(position) - this.legacy.gainAt(position);
  }

  positionAt(time: number): number {
    return clockPosition(this.clock, time);
  }

  setRegions(regions: readonly NoteGainRegion[]): void {
    if (regions.length === this.regions.length && regions.every((r, i) => sameRegion(r, this.regions[i]))) return;
    const p = Number.isFinite(this.previousPosition) ? this.previousPosition : this.clock.offset;
    const t0 = Number.isFinite(this.lastTime) ? this.lastTime : this.clock.when;
    const g = this.gainAt(p) + this.controlOffset * this.glide(t0);
    this.regions = regions;
    this.desired = new NoteGainEnvelope(regions, (r) => r.desiredDb ?? 0);
    this.baked = new NoteGainEnvelope(
      regions.filter((r) => (r.envelopeVersion ?? 1) >= 2),
      (r) => r.gainDb,
    );
    this.legacy = new LegacyNoteGain(regions);
    this.controlOffset = this.clock.running ? g - this.gainAt(p) : 0;
    this.controlStart = t0;
  }

  setClock(clock: PlaybackClock): void {
    this.clock = clock;
    this.previousPosition = Number.NaN;
    this.lastTime = Number.NaN;
    this.controlOffset = 0;
  }

  /** The input itself when nothing is to be done, else the lane's own buffers. */
  process(channels: readonly Float32Array[], time: number): readonly Float32Array[] {
    const n = channels.length > 0 ? channels[0].length : 0;
    if (!this.clock.running || n === 0) return channels;
    const rate = this.sampleRate;
    if (this.regions.length === 0 && Math.abs(this.controlOffset) < SETTLED_OFFSET_DB) {
      this.lastTime = time + (n - 1) / rate;
      this.previousPosition = this.positionAt(this.lastTime);
      return channels;
    }
    if (this.output.length !== channels.length || this.output[0].length !== n) {
      this.output = channels.map(() => new Float32Array(n));
    }
    const when = this.clock.when;
    const output = this.output;
    // The position and time of the last sample, and the glide's offset, live in locals for
    // the block (fields of an object are boxed numbers); only messages between blocks read them.
    let pos = Number.NaN;
    let tr = Number.NaN;
    let controlOffset = this.controlOffset;
    // Inside a note, or between notes, the gain holds: the power is taken again only when it moves.
    let lastDb = Number.NaN;
    let factor = 1;
    for (let r = 0; r < n; r += 1) {
      tr = time + r / rate;
      pos = this.positionAt(tr);
      const w = this.glide(tr);
      const db = tr < when ? 0 : this.gainAt(pos) + controlOffset * w;
      if (db !== lastDb) {
        factor = 10 ** (db / 20);
        lastDb = db;
      }
      for (let c = 0; c < channels.length; c += 1) {
        const input = channels[c];
        output[c][r] = (r < input.length ? input[r] : 0) * factor;
      }
      if (w === 0) controlOffset = 0;
    }
    this.previousPosition = pos;
    this.lastTime = tr;
    this.controlOffset = controlOffset;
    return output;
  }
}

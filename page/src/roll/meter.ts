// The song's time signature, its short bars and bar one: positions in quarter notes from bar
// one, tied to seconds by the beat grid's tempo. Only the ruler, bar bands, the click and
// chord quantisation read it; audio never moves with the meter.

export interface Meter {
  numerator: number;
  denominator: number;
}

export interface ShortBar extends Meter {
  bar: number;
}

export interface MeterWithShortBars {
  meter: Meter;
  shortBars: ShortBar[];
}

/** Beats per bar (n/4), a record with a meter and its short bars, or a meter. */
export type MeterSpec = number | Meter | { meter?: unknown; shortBars?: unknown } | null | undefined;

export interface Bar {
  /** Bars before bar one count −1, −2, …; there is no bar 0. */
  bar: number;
  startQuarter: number;
  endQuarter: number;
  meter: Meter;
  shortened: boolean;
}

export interface BarInSeconds extends Bar {
  startSeconds: number;
  endSeconds: number;
}

export type BeatAccent = 'bar' | 'pulse' | 'subdivision';

export interface BeatTick {
  seconds: number;
  bar: number;
  unit: number;
  accent: BeatAccent;
}

export const DEFAULT_METER: Meter = Object.freeze({ numerator: 4, denominator: 4 });
export const MAX_SHORT_BARS = 512;
export const MAX_BAR_NUMBER = 1_000_000;
/** Bounds the ruler, the bar bands and the click for any window. */
export const MAX_BARS_BETWEEN = 20_000;
/** The pulses a bar may have and the note values a pulse may be: what the meter popup offers. */
export const METER_NUMERATORS: readonly number[] = Array.from({ length: 32 }, (_, i) => i + 1);
export const METER_DENOMINATORS: readonly number[] = [1, 2, 4, 8, 16, 32];
const EPSILON = 1e-9;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function isMeter(value: unknown): value is Meter {
  if (!isRecord(value)) return false;
  const { numerator, denominator } = value;
  return (
    METER_NUMERATORS.includes(numerator as number) &&
    METER_DENOMINATORS.includes(denominator as number)
  );
}

export function quartersPerBar(meter: Meter): number {
  return (meter.numerator * 4) / meter.denominator;
}

export function validShortBars(list: unknown, meter: unknown): list is ShortBar[] {
  if (!isMeter(meter) || !Array.isArray(list) || list.length > MAX_SHORT_BARS) return false;
  const songBar = quartersPerBar(meter);
  const bars = new Set<number>();
  for (const entry of list) {
    if (!isMeter(entry)) return false;
    const bar = (entry as Partial<ShortBar>).bar;
    if (!Number.isInteger(bar) || bar! < 1 || bar! > MAX_BAR_NUMBER || bars.has(bar!)) return false;
    if (!(quartersPerBar(entry) < songBar - EPSILON)) return false;
    bars.add(bar!);
  }
  return true;
}

export function meterOfView(view: { meter?: unknown; beatsPerBar?: unknown } | null | undefined): Meter {
  if (isMeter(view?.meter)) return view.meter;
  const legacy = { numerator: view?.beatsPerBar ?? 4, denominator: 4 };
  return isMeter(legacy) ? legacy : DEFAULT_METER;
}

export function normalizeMeter(spec: MeterSpec = 4): MeterWithShortBars {
  if (typeof spec === 'number') return { meter: meterOfView({ beatsPerBar: spec }), shortBars: [] };
  if (isRecord(spec) && 'meter' in spec) {
    const meter = isMeter(spec.meter) ? spec.meter : DEFAULT_METER;
    const shortBars = validShortBars(spec.shortBars, meter) ? spec.shortBars.slice().sort((a, b) => a.bar - b.bar) : [];
    return { meter, shortBars };
  }
  return { meter: isMeter(spec) ? spec : DEFAULT_METER, shortBars: [] };
}

export function isCompoundMeter(meter: Meter): boolean {
  return meter.numerator >= 6 && meter.numerator % 3 === 0;
}

export function pulseText(meter: Meter): string {
  const compound = isCompoundMeter(meter);
  const n = compound ? meter.numerator / 3 : meter.numerator;
  if (compound && meter.denominator === 1) return `${n} grouped pulses per bar (3 whole notes each)`;
  const unit = compound ? `dotted 1/${meter.denominator / 2}` : `1/${meter.denominator}`;
  return `${n} ${unit} ${n === 1 ? 'pulse' : 'pulses'} per bar`;
}

function regularBar(q: number, origin: number, meter: Meter): Bar {
  const length = quartersPerBar(meter);
  const i = Math.floor((q - origin + EPSILON) / length);
  const start = i * length + origin;
  return { bar: i >= 0 ? i + 1 : i, startQuarter: start, endQuarter: start + length, meter, shortened: false };
}

export function barAt(q: number, { meter, shortBars }: MeterWithShortBars): Bar {
  if (q < 0) return regularBar(q, 0, meter);
  const length = quartersPerBar(meter);
  let shift = 0;
  for (const entry of shortBars) {
    const start = (entry.bar - 1) * length + shift;
    if (q < start - EPSILON) return regularBar(q, shift, meter);
    const entryLength = quartersPerBar(entry);
    if (q < start + entryLength - EPSILON) {
      const own = { numerator: entry.numerator, denominator: entry.denominator };
      return { bar: entry.bar, startQuarter: start, endQuarter: start + entryLength, meter: own, shortened: true };
    }
    shift += entryLength - length;
  }
  return regularBar(q, shift, meter);
}

function secondsPerQuarter(bpm: number): number {
  return Number.isFinite(bpm) && bpm > 0 ? 60 / bpm : 0.5;
}

export function barAtSeconds(t: number, bpm: number, barOneSeconds: number, spec?: MeterSpec): BarInSeconds {
  const valid = Number.isFinite(t) && Number.isFinite(bpm) && Number.isFinite(barOneSeconds) && bpm > 0;
  const bar = barAt(valid ? ((t - barOneSeconds) * bpm) / 60 : 0, normalizeMeter(spec));
  const spq = secondsPerQuarter(bpm);
  return { ...bar, startSeconds: barOneSeconds + bar.startQuarter * spq, endSeconds: barOneSeconds + bar.endQuarter * spq };
}

export function barsBetween(a: number, z: number, spec?: MeterSpec): Bar[] {
  if (!Number.isFinite(a) || !Number.isFinite(z) || !(z > a)) return [];
  const normal = normalizeMeter(spec);
  const shortByBar = new Map(normal.shortBars.map((entry) => [entry.bar, entry]));
  const bars: Bar[] = [];
  let bar = barAt(a, normal);
  while (bar.startQuarter < z - EPSILON && bars.length < MAX_BARS_BETWEEN) {
    bars.push(bar);
    const number = bar.bar === -1 ? 1 : bar.bar + 1;
    const entry = shortByBar.get(number);
    const meter = entry ? { numerator: entry.numerator, denominator: entry.denominator } : normal.meter;
    const start = bar.endQuarter;
    bar = { bar: number, startQuarter: start, endQuarter: start + quartersPerBar(meter), meter, shortened: !!entry };
  }
  return bars;
}

export function beatTicks(t0: number, t1: number, bpm: number, barOneSeconds: number, spec?: MeterSpec): BeatTick[] {
  if (![t0, t1, bpm, barOneSeconds].every(Number.isFinite) || !(t1 > t0) || !(bpm > 0)) return [];
  const spq = 60 / bpm;
  const ticks: BeatTick[] = [];
  for (const bar of barsBetween((t0 - barOneSeconds) / spq, (t1 - barOneSeconds) / spq, spec)) {
    const pulse = 4 / bar.meter.denominator;
    const compound = isCompoundMeter(bar.meter);
    for (let j = 0; j < bar.meter.numerator; j += 1) {
      const seconds = barOneSeconds + (bar.startQuarter + j * pulse) * spq;
      if (seconds < t0 - EPSILON || seconds >= t1 - EPSILON) continue;
      const accent: BeatAccent = j === 0 ? 'bar' : compound && j % 3 !== 0 ? 'subdivision' : 'pulse';
      ticks.push({ seconds, bar: bar.bar, unit: j + 1, accent });
    }
  }
  return ticks;
}

export function barOneSeconds(phaseSeconds: number, bpm: number, barOffsetBeats = 0): number {
  return phaseSeconds + (barOffsetBeats * 60) / bpm;
}

export const MAX_BAR_OFFSET_BEATS = 128;

const sameMeter = (a: Meter, b: Meter) => a.numerator === b.numerator && a.denominator === b.denominator;

/** Whether a bar of this meter is shorter than the song's bar by more than rounding. */
export function shorterThan(meter: Meter, song: Meter): boolean {
  return quartersPerBar(meter) < quartersPerBar(song) - EPSILON;
}

/** The short bars that stay shorter than a bar of the new song meter. */
export function shortBarsThatFit(shortBars: readonly ShortBar[], meter: Meter): ShortBar[] {
  return shortBars.filter((entry) => shorterThan(entry, meter));
}

export function shortBarResetHint(dropped: number): string {
  return dropped === 1
    ? 'Applying resets 1 short bar that no longer fits.'
    : `Applying resets ${dropped} short bars that no longer fit.`;
}

/** The list with the bar's own entry replaced by this one (or removed for none), in bar order. */
export function withShortBar(shortBars: readonly ShortBar[], bar: number, meter: Meter | null): ShortBar[] {
  const others = shortBars.filter((entry) => entry.bar !== bar);
  const list = meter ? [...others, { bar, numerator: meter.numerator, denominator: meter.denominator }] : others;
  return list.sort((a, b) => a.bar - b.bar);
}

/** Whether "Set short bar" may give the bar this meter. */
export function canSetShortBar(bar: number, pending: Meter, { meter, shortBars }: MeterWithShortBars): boolean {
  if (bar < 1) return false;
  const current = shortBars.find((entry) => entry.bar === bar);
  if (!current && shortBars.length >= MAX_SHORT_BARS) return false;
  return shorterThan(pending, meter) && !(current && sameMeter(current, pending));
}

// The metronome's click track: one mono buffer for the whole song, rendered at a low rate
// because a 32 ms burst at 8 kHz still carries its 1,000 and 1,500 Hz tones, and a
// 10-minute song stays at 4.8 million samples.
import { beatTicks, type BeatAccent, type MeterSpec } from '../roll/meter';

export const CLICK_RATE = 8000;
const CLICK_SECONDS = 0.032;
const ATTACK_SECONDS = 0.0015;

const TONE_HZ: Readonly<Record<BeatAccent, number>> = { bar: 1500, pulse: 1000, subdivision: 1000 };
const LEVEL: Readonly<Record<BeatAccent, number>> = { bar: 1, pulse: 0.7, subdivision: 0.36 };

/** One click of each accent: a sine burst with a linear attack and a cubic decay. */
function burst(sampleRate: number, accent: BeatAccent): Float32Array {
  const n = Math.round(sampleRate * CLICK_SECONDS); // 256 at 8 kHz
  const attack = sampleRate * ATTACK_SECONDS;
  const step = (2 * Math.PI * TONE_HZ[accent]) / sampleRate;
  const out = new Float32Array(n);
  for (let k = 0; k < n; k += 1) {
    const decay = 1 - k / n;
    out[k] = Math.sin(step * k) * Math.min(1, k / attack) * decay * decay * decay * LEVEL[accent];
  }
  return out;
}

const burstsAt = (sampleRate: number): Record<BeatAccent, Float32Array> => ({
  bar: burst(sampleRate, 'bar'),
  pulse: burst(sampleRate, 'pulse'),
  subdivision: burst(sampleRate, 'subdivision'),
});

/** Sine bursts on every pulse of the grid from 0 to the song's end; close pulses add. */
export function renderClickTrack(
  durationSeconds: number,
  bpm: number,
  phaseSeconds: number,
  meter: MeterSpec = 4,
  sampleRate = CLICK_RATE,
): Float32Array {
  const valid = Number.isFinite(durationSeconds) && durationSeconds > 0 && Number.isFinite(sampleRate) && sampleRate > 0;
  const out = new Float32Array(valid ? Math.ceil(durationSeconds * sampleRate) : 0);
  if (out.length === 0 || !(Number.isFinite(bpm) && bpm > 0) || !Number.isFinite(phaseSeconds)) return out;
  const bursts = burstsAt(sampleRate);
  for (const tick of beatTicks(0, durationSeconds, bpm, phaseSeconds, meter)) {
    const start = Math.round(tick.seconds * sampleRate);
    const burst = bursts[tick.accent];
    const end = Math.min(burst.length, out.length - start);
    for (let k = Math.max(0, -start); k < end; k += 1) out[start + k] += burst[k];
  }
  return out;
}

// Synthetic signals for the analysis tests: every fixture is generated, so each test states
// the tempo, pitches and timing it expects to find.

/** Test options for whole analyses of generated audio, which take seconds each on a busy machine. */
export const ANALYSIS = { timeout: 60_000 };

export const midiHz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);

/** A small deterministic generator (xorshift32) for noise that repeats run after run. */
export function seededRandom(seed = 1): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 4294967296;
  };
}

export function silence(seconds: number, rate: number): Float32Array {
  return new Float32Array(Math.round(seconds * rate));
}

export function noise(seconds: number, rate: number, level = 0.3, seed = 7): Float32Array {
  const random = seededRandom(seed);
  const out = silence(seconds, rate);
  for (let i = 0; i < out.length; i++) out[i] = level * (2 * random() - 1);
  return out;
}

/** Adds a sum of sines with a short fade in and out to `out` from `startSeconds`. */
export function addTones(
  out: Float32Array,
  rate: number,
  startSeconds: number,
  seconds: number,
  frequencies: readonly number[],
  level = 0.2,
): void {
  const start = Math.round(startSeconds * rate);
  const count = Math.min(out.length - start, Math.round(seconds * rate));
  const fade = Math.min(count / 2, Math.round(0.01 * rate));
  for (let i = 0; i < count; i++) {
    const envelope = Math.min(1, i / fade, (count - 1 - i) / fade);
    let v = 0;
    for (const f of frequencies) v += Math.sin((2 * Math.PI * f * i) / rate);
    out[start + i] += level * envelope * v;
  }
}

export interface Hit {
  seconds: number;
  level: number;
  /** Decaying sine frequency; noise burst when absent. */
  hz?: number;
  decaySeconds?: number;
  /** Linear rise before the decay; 0 for a click. */
  attackSeconds?: number;
}

/** Adds decaying percussive hits: low sines for kicks, noise bursts for clicks and snares. */
export function addHits(out: Float32Array, rate: number, hits: readonly Hit[], seed = 3): void {
  const random = seededRandom(seed);
  for (const hit of hits) {
    const start = Math.round(hit.seconds * rate);
    const decay = hit.decaySeconds ?? 0.03;
    const attack = (hit.attackSeconds ?? 0) * rate;
    const length = Math.min(out.length - start, Math.round(attack + decay * 6 * rate));
    for (let i = 0; i < length; i++) {
      const env = hit.level * (i < attack ? i / attack : Math.exp(-(i - attack) / (decay * rate)));
      const source = hit.hz === undefined ? 2 * random() - 1 : Math.sin((2 * Math.PI * hit.hz * i) / rate);
      out[start + i] += env * source;
    }
  }
}

/** Beat times of a steady tempo from `first` until `seconds`. */
export function beatTimes(bpm: number, first: number, seconds: number): number[] {
  const times: number[] = [];
  for (let t = first; t < seconds; t = first + (times.length * 60) / bpm) times.push(t);
  return times;
}

export interface BandOptions {
  bpm: number;
  /** Time of the first beat. */
  first: number;
  seconds: number;
  rate: number;
  beatsPerBar?: number;
  /** Index of the first beat that starts a bar. */
  downbeatIndex?: number;
}

/**
 * Kick/snare bars: a kick on each bar's first beat, snares on the even beats, a lighter kick
 * elsewhere, and a triad pad with its bass that changes chord at every bar line.
 */
export function drumBars({ bpm, first, seconds, rate, beatsPerBar = 4, downbeatIndex = 0 }: BandOptions): Float32Array {
  const out = silence(seconds, rate);
  const beats = beatTimes(bpm, first, seconds);
  const position = (i: number) => (((i - downbeatIndex) % beatsPerBar) + beatsPerBar) % beatsPerBar;
  addHits(
    out,
    rate,
    beats.map((s, i) =>
      position(i) === 0
        ? { seconds: s, level: 0.9, hz: 55, decaySeconds: 0.08 }
        : position(i) % 2 === 1
          ? { seconds: s, level: 0.4, decaySeconds: 0.06 }
          : { seconds: s, level: 0.3, hz: 70, decaySeconds: 0.05 },
    ),
  );
  const roots = [48, 53, 55, 45];
  const barSeconds = (beatsPerBar * 60) / bpm;
  for (let bar = 0, i = downbeatIndex - beatsPerBar; i < beats.length; bar++, i += beatsPerBar) {
    const start = first + (i * 60) / bpm;
    const root = roots[((bar % 4) + 4) % 4];
    const from = Math.max(0, start);
    addTones(out, rate, from, start + barSeconds - from, [midiHz(root), midiHz(root + 4), midiHz(root + 7), midiHz(root - 12)], 0.05);
  }
  return out;
}

/** Noise clicks on every beat, the first of each four a little louder. */
export function clickTrack(bpm: number, first: number, seconds: number, rate: number): Float32Array {
  const out = silence(seconds, rate);
  addHits(out, rate, beatTimes(bpm, first, seconds).map((s, i) => ({ seconds: s, level: i % 4 === 0 ? 0.6 : 0.5 })));
  return out;
}

/** A chord as the tests write it: root as a MIDI note (48 is C3) and its intervals. */
export interface ChordTone {
  root: number;
  intervals: readonly number[];
  seconds: number;
}

/** Sustained chords one after another, each over its root an octave down, from `startSeconds`. */
export function progression(chords: readonly ChordTone[], rate: number, startSeconds = 0, tailSeconds = 0): Float32Array {
  const total = startSeconds + chords.reduce((a, c) => a + c.seconds, 0) + tailSeconds;
  const out = silence(total, rate);
  let t = startSeconds;
  for (const chord of chords) {
    addTones(out, rate, t, chord.seconds, [chord.root - 12, ...chord.intervals.map((i) => chord.root + i)].map(midiHz), 0.08);
    t += chord.seconds;
  }
  return out;
}

/** A sung-like line: notes of random pitch and length in phrases, with rests between phrases. */
export function melody(seconds: number, rate: number, seed: number): Float32Array {
  const random = seededRandom(seed);
  const out = silence(seconds, rate);
  let t = 0.3;
  while (t < seconds - 1) {
    const phraseEnd = Math.min(seconds - 0.5, t + 2 + 2 * random());
    while (t < phraseEnd) {
      const length = 0.2 + 0.4 * random();
      const note = 55 + Math.floor(random() * 17);
      addTones(out, rate, t, length, [midiHz(note), 2 * midiHz(note), 3 * midiHz(note)], 0.1);
      t += length;
    }
    t += 0.4 + 0.4 * random();
  }
  return out;
}

/** The samples later by `seconds`, silence before, the end cut off. */
export function delayed(samples: Float32Array, rate: number, seconds: number): Float32Array {
  const out = new Float32Array(samples.length);
  out.set(samples.subarray(0, samples.length - Math.round(seconds * rate)), Math.round(seconds * rate));
  return out;
}

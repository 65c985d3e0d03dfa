// Synthetic sung vocals for the module's tests and benchmark: harmonic tones with soft edges at
// known times and pitches, written as the phone page's working copy (mono 32-bit float WAV).

export const RATE = 32000;

const hz = (midi) => 440 * 2 ** ((midi - 69) / 12);

/** notes: {start, end, midi} in seconds; level: the peak of a held tone. */
export function sing(notes, seconds, { rate = RATE, level = 0.3 } = {}) {
  const samples = new Float32Array(Math.round(seconds * rate));
  const edge = Math.round(0.02 * rate);
  for (const { start, end, midi } of notes) {
    const from = Math.round(start * rate);
    const to = Math.min(samples.length, Math.round(end * rate));
    const f = hz(midi);
    for (let i = from; i < to; i += 1) {
      const t = (i - from) / rate;
      const d = Math.min(i - from, to - 1 - i);
      const envelope = d < edge ? 0.5 - 0.5 * Math.cos((Math.PI * d) / edge) : 1;
      let v = 0;
      for (let k = 1; k <= 8; k += 1) v += Math.sin(2 * Math.PI * k * f * t) / k;
      samples[i] = (level / 1.8) * envelope * v;
    }
  }
  return samples;
}

/** A song-like line over the whole length: notes of 0.3 to 0.9 s with pauses between phrases. */
export function song(seconds, seed = 7) {
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const scale = [0, 2, 4, 5, 7, 9, 11, 12];
  const notes = [];
  let t = 0.5;
  while (t < seconds - 2) {
    const phraseEnd = Math.min(seconds - 1, t + 3 + random() * 3);
    while (t < phraseEnd) {
      const length = 0.3 + random() * 0.6;
      notes.push({ start: t, end: t + length, midi: 57 + scale[Math.floor(random() * scale.length)] + (random() - 0.5) * 0.6 });
      t += length + 0.08;
    }
    t += 0.6 + random() * 0.4;
  }
  return sing(notes, seconds);
}

/** A WAV of interleaved samples: 32-bit float by default, 16-bit integer when asked. */
export function wav(samples, { rate = RATE, channels = 1, bits = 32 } = {}) {
  const bytesPerSample = bits / 8;
  const data = samples.length * bytesPerSample;
  const view = new DataView(new ArrayBuffer(44 + data));
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, bits === 32 ? 3 : 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * bytesPerSample, true);
  view.setUint16(32, channels * bytesPerSample, true);
  view.setUint16(34, bits, true);
  text(36, 'data');
  view.setUint32(40, data, true);
  samples.forEach((s, i) => {
    if (bits === 32) view.setFloat32(44 + 4 * i, s, true);
    else view.setInt16(44 + 2 * i, Math.round(s * 32767), true);
  });
  return new Uint8Array(view.buffer);
}

/** The samples of a 24-bit PCM WAV as integers, and its rate, read from its header. */
export function pcm24(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 12;
  let rate = 0;
  let channels = 0;
  while (at + 8 <= bytes.length) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ') {
      channels = view.getUint16(at + 10, true);
      rate = view.getUint32(at + 12, true);
    }
    if (id === 'data') {
      const count = size / 3;
      const values = new Int32Array(count);
      for (let i = 0; i < count; i += 1) {
        const p = at + 8 + 3 * i;
        values[i] = (bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16)) << 8 >> 8;
      }
      return { rate, channels, values };
    }
    at += 8 + size;
  }
  throw new Error('no data chunk');
}

// 16-bit PCM WAV files written by the tests from generated samples.

/** A 16-bit PCM WAV of interleaved samples in [-1, 1] (clipped beyond). */
export function pcmWav(samples, rate, channels = 1) {
  const bytes = samples.length * 2;
  const wav = Buffer.alloc(44 + bytes);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + bytes, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(channels, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * channels * 2, 28);
  wav.writeUInt16LE(channels * 2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(bytes, 40);
  samples.forEach((value, i) => wav.writeInt16LE(Math.round(32767 * Math.max(-1, Math.min(1, value))), 44 + i * 2));
  return wav;
}

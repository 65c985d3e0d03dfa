// The MP3 files as written: every frame's header, no tags, the blocking, and what two
// independent decoders read back.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it, vi } from 'vitest';

const calls = vi.hoisted(() => ({ blocks: [] as number[], flushes: 0 }));
vi.mock('@breezystack/lamejs', async (original) => {
  const lame = await original<typeof import('@breezystack/lamejs')>();
  class CountingEncoder extends lame.Mp3Encoder {
    constructor(channels: number, rate: number, kbps: number) {
      super(channels, rate, kbps);
      const encode = this.encodeBuffer;
      const flush = this.flush;
      this.encodeBuffer = (left, right) => {
        calls.blocks.push(left.length);
        return encode(left, right);
      };
      this.flush = () => {
        calls.flushes += 1;
        return flush();
      };
    }
  }
  return { ...lame, Mp3Encoder: CountingEncoder };
});

const { encodeMp3 } = await import('./encoders');
const { answerEncodeRequest } = await import('./encodeJob');
const { encodeExport } = await import('./encodeExport');
const { planMp3Parts } = await import('./mp3Parts');

const MPEG1_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const MPEG1_RATES = [44100, 48000, 32000];

interface FrameHeader {
  kbps: number;
  rate: number;
  mode: 'stereo' | 'joint' | 'dual' | 'mono';
  length: number;
}

/** Walks the file frame by frame; fails on anything that is not an MPEG-1 Layer III frame. */
function mp3Frames(bytes: Uint8Array): FrameHeader[] {
  const frames: FrameHeader[] = [];
  for (let at = 0; at < bytes.length; ) {
    const b1 = bytes[at + 1];
    const b2 = bytes[at + 2];
    if (bytes[at] !== 0xff || (b1 & 0xfe) !== 0xfa) throw new Error(`no MPEG-1 Layer III frame at byte ${at}`);
    const kbps = MPEG1_KBPS[b2 >> 4];
    const rate = MPEG1_RATES[(b2 >> 2) & 3];
    const length = Math.floor((144000 * kbps) / rate) + ((b2 >> 1) & 1);
    const mode = (['stereo', 'joint', 'dual', 'mono'] as const)[bytes[at + 3] >> 6];
    frames.push({ kbps, rate, mode, length });
    at += length;
  }
  return frames;
}

const RATE = 44100;
const tone = (frames: number, hz: number, phase = 0) =>
  Float32Array.from({ length: frames }, (_, i) => 0.5 * Math.sin((2 * Math.PI * hz * i) / RATE + phase) * Math.min(1, i / 2000));

const folder = mkdtempSync(join(tmpdir(), 'pelmora-mp3-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function readPcm16(path: string): { rate: number; channels: Float32Array[] } {
  const bytes = readFileSync(path);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 12;
  let rate = 0;
  let count = 0;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ') {
      count = view.getUint16(at + 10, true);
      rate = view.getUint32(at + 12, true);
    }
    if (id === 'data') {
      const frames = Math.floor(Math.min(size, bytes.length - at - 8) / (2 * count));
      const channels = Array.from({ length: count }, () => new Float32Array(frames));
      for (let i = 0; i < frames; i += 1) {
        for (let c = 0; c < count; c += 1) channels[c][i] = view.getInt16(at + 8 + (i * count + c) * 2, true) / 32768;
      }
      return { rate, channels };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`no data in ${path}`);
}

function correlation(decoded: Float32Array, source: Float32Array, lag: number, from: number, to: number): number {
  let xy = 0;
  let xx = 0;
  let yy = 0;
  for (let i = from; i < to; i += 1) {
    const x = source[i];
    const y = decoded[i + lag] ?? 0;
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xy / Math.sqrt(xx * yy || 1);
}

/** The correlation with the source after the decoder's delay, found on a short window first. */
function delayedCorrelation(decoded: Float32Array, source: Float32Array): number {
  const from = 4000;
  let lag = 0;
  let best = -Infinity;
  for (let candidate = 0; candidate <= 2400; candidate += 1) {
    const c = correlation(decoded, source, candidate, from, from + 2048);
    if (c > best) [best, lag] = [c, candidate];
  }
  return correlation(decoded, source, lag, from, source.length - 4000);
}

describe('encodeMp3', () => {
  it.each([
    ['stereo 320 kbps', 2, 320, 'stereo'],
    ['stereo 192 kbps', 2, 192, 'stereo'],
    ['mono 128 kbps', 1, 128, 'mono'],
  ] as const)('%s: constant bit rate in every frame, no ID3 or info frame', (_, count, kbps, mode) => {
    const channels = [tone(RATE, 440), tone(RATE, 660, 1)].slice(0, count);
    const bytes = new Uint8Array(encodeMp3(channels, RATE, kbps));
    const text = Buffer.from(bytes).toString('latin1');
    expect(text.startsWith('ID3')).toBe(false);
    expect(text.includes('TAG', bytes.length - 128)).toBe(false);
    expect(/Xing|Info|LAME/.test(text.slice(0, 200))).toBe(false);
    const frames = mp3Frames(bytes);
    expect(frames.length).toBeGreaterThan(38);
    expect(new Set(frames.map((f) => f.kbps))).toEqual(new Set([kbps]));
    expect(new Set(frames.map((f) => f.mode))).toEqual(new Set([mode]));
    expect(new Set(frames.map((f) => f.rate))).toEqual(new Set([RATE]));
  });

  it('encodes 9,217 frames in blocks of 9,216 and 1, then flushes', () => {
    calls.blocks.length = 0;
    calls.flushes = 0;
    encodeMp3([tone(9217, 440), tone(9217, 550)], RATE, 192);
    expect(calls).toEqual({ blocks: [9216, 1], flushes: 1 });
  });

  it.each([
    ['lame --decode', (mp3: string, wav: string) => execFileSync('lame', ['--quiet', '--decode', mp3, wav])],
    ['ffmpeg', (mp3: string, wav: string) => execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', mp3, '-c:a', 'pcm_s16le', wav])],
  ])('%s reads back the rate, the channels and the audio', { timeout: 30_000 }, (name, decode) => {
    const source = [tone(3 * RATE, 440), tone(3 * RATE, 330, 2)];
    for (const count of [1, 2]) {
      const mp3 = join(folder, `${name.replace(/\W/g, '')}-${count}.mp3`);
      const wav = `${mp3}.wav`;
      writeFileSync(mp3, new Uint8Array(encodeMp3(source.slice(0, count), RATE, 192)));
      decode(mp3, wav);
      const decoded = readPcm16(wav);
      expect(decoded.rate).toBe(RATE);
      expect(decoded.channels.length).toBe(count);
      decoded.channels.forEach((channel, c) => expect(delayedCorrelation(channel, source[c])).toBeGreaterThanOrEqual(0.99));
    }
  });

  /** A worker that answers on the next turn, as the real one does, by the same encoder code. */
  class InlineWorker {
    onmessage: ((event: MessageEvent) => void) | null = null;
    onerror: (() => void) | null = null;
    postMessage(request: Parameters<typeof answerEncodeRequest>[0]) {
      queueMicrotask(() => this.onmessage?.({ data: answerEncodeRequest(request) } as MessageEvent));
    }
    terminate() {}
  }

  /** Tone, noise bursts and a silent stretch: attacks and quiet frames on both sides of the cuts. */
  function song(seconds: number, rate: number, hz: number): Float32Array {
    let seed = hz;
    return Float32Array.from({ length: Math.round(seconds * rate) }, (_, i) => {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const t = i / rate;
      const burst = t % 0.7 < 0.2 ? 0.4 : 0.02;
      return t > 1.1 && t < 1.4 ? 0 : 0.3 * Math.sin((2 * Math.PI * hz * i) / rate) + burst * (seed / 2 ** 32 - 0.5);
    });
  }

  it.each([
    ['48 kHz stereo 320 kbps', 48000, 2, 'mp3-320', 4],
    ['44.1 kHz stereo 192 kbps, on the 49-frame padding cycle', 44100, 2, 'mp3-192', 3],
    ['44.1 kHz mono 128 kbps', 44100, 1, 'mp3-128', 3],
    ['22.05 kHz stereo 128 kbps, 576-sample frames', 22050, 2, 'mp3-128', 3],
    ['16 kHz mono 192 kbps', 16000, 1, 'mp3-192', 4],
  ] as const)('%s: parts encoded apart join into the single encoder\'s bytes', { timeout: 30_000 }, async (_, rate, count, format, parts) => {
    const seconds = 4.3;
    const source = [song(seconds, rate, 220), song(seconds, rate, 330)].slice(0, count);
    const kbps = Number(format.slice(4));
    const single = new Uint8Array(encodeMp3(source, rate, kbps));
    const copies = source.map((channel) => channel.slice());
    let workers = 0;
    const start = () => {
      workers += 1;
      return new InlineWorker() as unknown as Worker;
    };
    const plan = (frames: number, sampleRate: number) => planMp3Parts(frames, sampleRate, parts, sampleRate);
    const joined = new Uint8Array(await encodeExport({ channels: copies, sampleRate: rate }, format, start, plan));
    expect(workers).toBe(parts);
    expect(joined.length).toBe(single.length);
    expect(Buffer.compare(Buffer.from(joined), Buffer.from(single))).toBe(0);
  });

  it.each([
    ['shorter than two parts', 48000, 39 * 48000, 8, 1],
    ['one part per worker', 48000, 600 * 48000, 8, 8],
    ['fewer workers than parts would allow', 44100, 600 * 44100, 3, 3],
  ])('plans a song %s', (_, rate, frames, workers, count) => {
    const plan = planMp3Parts(frames, rate, workers);
    expect(plan.length).toBe(count);
    expect(plan[0].from).toBe(0);
    expect(plan.at(-1)).toMatchObject({ to: frames, keepFrames: null });
  });
});

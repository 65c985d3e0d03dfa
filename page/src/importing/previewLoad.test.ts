import { describe, expect, it, vi } from 'vitest';
import { encodeMp3 } from '../export/encoders';
import { mpegDurationSeconds } from '../domain/mpegFrames';
import { PreviewLoad, type PreviewServices, type PreviewView } from './previewLoad';

// The sentences the user reads, written out: a changed text must fail here.
const TOO_LARGE = 'This recording is too large to preview. Try a shorter copy.';
const TOO_LONG = 'Preview supports songs up to 10 minutes long.';
const NOT_MONO_OR_STEREO = 'Preview supports mono or stereo audio.';
const DECODE_FAILED = 'The waveform could not be decoded on this device. Try a WAV, MP3 or M4A copy.';

function wavHeader(channels: number, rate: number, frames: number): ArrayBuffer {
  const view = new DataView(new ArrayBuffer(44));
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + frames * channels * 2, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, frames * channels * 2, true);
  return view.buffer;
}

/** Stand-ins whose media element reports `duration` as soon as it loads. */
function services(bytes: ArrayBuffer, duration: number, contextRate = 48_000) {
  const decode = vi.fn((): Promise<AudioBuffer> => Promise.reject(new Error('not reached')));
  const made: EventTarget[] = [];
  const fakes: PreviewServices = {
    readFile: () => Promise.resolve(bytes),
    cancelRead: vi.fn(() => Promise.resolve(null)),
    createMedia: () => {
      const element = Object.assign(new EventTarget(), {
        duration,
        load() {
          queueMicrotask(() => element.dispatchEvent(new Event('loadedmetadata')));
        },
        pause: vi.fn(),
        removeAttribute: vi.fn(),
      });
      made.push(element);
      return element as unknown as HTMLAudioElement;
    },
    createContext: () =>
      ({ decodeAudioData: decode, sampleRate: contextRate, state: 'running', close: () => Promise.resolve() }) as unknown as AudioContext,
    createUrl: () => 'blob:preview',
    revokeUrl: vi.fn(),
  };
  return { fakes, decode, made };
}

async function load(bytes: ArrayBuffer, duration: number, path = '/music/take.wav', contextRate = 48_000) {
  const { fakes, decode, made } = services(bytes, duration, contextRate);
  const seen: Partial<PreviewView>[] = [];
  const preview = new PreviewLoad(path, fakes, (patch) => seen.push(patch));
  await preview.load();
  preview.close();
  return { seen, decode, fakes, made };
}

describe('what the preview refuses before decoding', () => {
  // A WAV's header is read before the media element, which hands the file to the same decoder.
  it.each([
    ['a file the element reads as over ten minutes, whatever it is', new ArrayBuffer(64), 601, '/music/long.mp3', TOO_LONG, true],
    // Its peaks are read while the element opens it, but the element's length still decides.
    ['a WAV the element reads as over ten minutes', wavFile(16, false, 8_000, [[1000], [-1000]]), 601, '/music/long.wav', TOO_LONG, true],
    ['a WAV whose header holds three channels', wavHeader(3, 48_000, 48_000), 1, '/music/three.wav', NOT_MONO_OR_STEREO, false],
    ['a WAV whose header announces more than ten minutes', wavHeader(2, 8_000, 8_000 * 700), 1, '/music/liar.wav', TOO_LONG, false],
    ['a WAV whose header is damaged, once the element has read it', new TextEncoder().encode('RIFF\0\0\0\0WAVEjunk').buffer, 1, '/music/broken.wav', DECODE_FAILED, true],
  ])('%s', async (_, bytes, duration, path, problem, element) => {
    const { seen, decode, fakes, made } = await load(bytes, duration, path);
    expect(seen).toEqual([{ error: problem }]);
    expect(decode).not.toHaveBeenCalled();
    expect(made.length).toBe(element ? 1 : 0);
    if (element) expect(fakes.revokeUrl).toHaveBeenCalledWith('blob:preview');
  });
});

describe('the length of an MP3 whose media element finds none', () => {
  // The app's own export: constant bit rate, no info frame; 48 kHz at 32 kbps, 96-byte frames.
  const rate = 48_000;
  const exported = new Uint8Array(encodeMp3([new Float32Array(rate * 2).map((_, i) => 0.3 * Math.sin(i / 7))], rate, 32));
  const frames = mpegDurationSeconds(exported)!;
  /** The export's frames repeated past ten minutes. */
  const long = () => {
    const first = exported.subarray(0, 96);
    const bytes = new Uint8Array(96 * Math.ceil((601 * rate) / 1152));
    for (let at = 0; at < bytes.length; at += 96) bytes.set(first, at);
    return bytes.buffer;
  };
  const decoded = (seconds: number) =>
    ({ sampleRate: rate, numberOfChannels: 1, length: Math.round(seconds * rate), getChannelData: () => new Float32Array(Math.round(seconds * rate)) }) as unknown as AudioBuffer;

  async function loadMp3(bytes: ArrayBuffer, elementSeconds: number, path: string) {
    const { fakes, decode } = services(bytes, elementSeconds);
    decode.mockImplementation(() => Promise.resolve(decoded(frames)));
    const seen: Partial<PreviewView>[] = [];
    const preview = new PreviewLoad(path, fakes, (patch) => seen.push(patch));
    await preview.load();
    preview.close();
    return { seen, decode };
  }

  it.each([
    ['one of 0 s, as WebKitGTK reports for the app\u2019s own export: the frames tell it', 0, frames],
    ['an endless one: the frames tell it', Infinity, frames],
    ['one that is not a number: the frames tell it', NaN, frames],
    ['a finite one is the element\u2019s own', 2.5, 2.5],
  ])('%s', async (_, elementSeconds, seconds) => {
    const { seen } = await loadMp3(exported.slice().buffer, elementSeconds, '/exports/take3-mix.MP3');
    expect(seen.map((patch) => [patch.error ?? null, patch.waveform?.duration])).toEqual([[null, seconds]]);
  });

  it.each([
    ['frames past ten minutes', long(), '/exports/long.mp3'],
    ['an MP3 that holds no frames', new Uint8Array(4000).fill(0xff).buffer, '/exports/empty.mp3'],
    ['MP3 frames in a file named as another format', exported.slice().buffer, '/exports/take3-mix.m4a'],
  ])('%s are refused before decoding', async (_, bytes, path) => {
    const { seen, decode } = await loadMp3(bytes, Infinity, path);
    expect(seen).toEqual([{ error: TOO_LONG }]);
    expect(decode).not.toHaveBeenCalled();
  });
});

/** A WAV of the given encoding holding `frames` (each a list of channel values in the file's
 * own integer or float scale); its header may announce more frames than it holds. */
function wavFile(bits: number, float: boolean, rate: number, frames: number[][], announced = frames.length): ArrayBuffer {
  const channels = frames[0]?.length ?? 1;
  const width = bits / 8;
  const bytes = new Uint8Array(44 + frames.length * channels * width);
  bytes.set(new Uint8Array(wavHeader(channels, rate, announced)));
  const view = new DataView(bytes.buffer);
  view.setUint16(20, float ? 3 : 1, true);
  view.setUint32(28, rate * channels * width, true);
  view.setUint16(32, channels * width, true);
  view.setUint16(34, bits, true);
  view.setUint32(40, announced * channels * width, true);
  frames.flat().forEach((value, k) => {
    const at = 44 + k * width;
    if (float) view.setFloat32(at, value, true);
    else if (bits === 8) view.setUint8(at, value);
    else if (bits === 16) view.setInt16(at, value, true);
    else if (bits === 32) view.setInt32(at, value, true);
    else [0, 1, 2].forEach((b) => (bytes[at + b] = (value >> (8 * b)) & 255));
  });
  return view.buffer;
}

describe('the waveform of a WAV, read from its samples without the decoder', () => {
  const peaks = (values: number[]) => values.map((v) => ({ min: Math.min(0, v), max: Math.max(0, v) }));
  it.each([
    ['8-bit', 8, false, [[0, 255], [192, 128]], [[-1, 0.5], [127 / 128, 0]]],
    ['16-bit', 16, false, [[-32768, 16384], [32767, 0]], [[-1, 32767 / 32768], [0.5, 0]]],
    ['24-bit', 24, false, [[-8388608, 4194304], [-1, 8388607]], [[-1, -1 / 8388608], [0.5, 8388607 / 8388608]]],
    ['32-bit', 32, false, [[-2147483648, 1073741824], [0, -1073741824]], [[-1, 0], [0.5, -0.5]]],
    ['32-bit float', 32, true, [[-0.25, 0.75], [0.125, -1.5]], [[-0.25, 0.125], [0.75, -1.5]]],
    ['32-bit float, with values that are not numbers read as silence', 32, true, [[NaN, Infinity], [0.5, -Infinity]], [[0, 0.5], [0, 0]]],
  ] as const)('%s, channel by channel', async (_, bits, float, frames, channels) => {
    const { seen, decode } = await load(wavFile(bits, float, 44_100, frames.map((f) => [...f])), 2 / 44_100);
    expect(decode).not.toHaveBeenCalled();
    expect(seen.map((patch) => patch.waveform?.channels)).toEqual([channels.map((c) => peaks([...c]))]);
  });

  it('counts only the frames the bytes hold when the header announces more', async () => {
    const { seen } = await load(wavFile(16, false, 8_000, [[16384], [-16384], [8192]], 8_000), 1);
    expect(seen.map((patch) => patch.waveform?.channels)).toEqual([[peaks([0.5, -0.5, 0.25])]]);
  });

  it.each([
    ['passes at 48 kHz (56,640,000 samples)', 48_000, null],
    ['is too large at 96 kHz (113,280,000 samples)', 96_000, TOO_LARGE],
  ])('590 s of stereo counted at the context\u2019s rate %s', async (_, contextRate, problem) => {
    const frames = 590 * 8_000;
    const bytes = wavFile(8, false, 8_000, [[128, 128]], frames);
    const whole = new Uint8Array(44 + frames * 2).fill(128);
    whole.set(new Uint8Array(bytes));
    const { seen } = await load(whole.buffer, 590, '/music/long.wav', contextRate);
    expect(seen.map((patch) => patch.error ?? null)).toEqual([problem]);
  });

  const twentyBit = () => {
    const bytes = wavFile(24, false, 8_000, [[1]]);
    new DataView(bytes).setUint16(34, 20, true);
    return bytes;
  };
  it('leaves an encoding it does not read, 20 bits in three bytes, to the decoder', async () => {
    const { seen, decode } = await load(twentyBit(), 1);
    expect(decode).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([{ error: DECODE_FAILED }]);
  });
});

describe('closing the preview', () => {
  it('while the core reads asks it to stop once, and the cancelled answer shows nothing', async () => {
    let answer!: (failure: unknown) => void;
    const { fakes } = services(new ArrayBuffer(8), 1);
    fakes.readFile = () => new Promise((_, reject) => (answer = reject));
    const seen: Partial<PreviewView>[] = [];
    const preview = new PreviewLoad('/music/take.wav', fakes, (patch) => seen.push(patch));
    const loading = preview.load();
    await vi.waitFor(() => expect(answer).toBeDefined());
    preview.close();
    preview.close();
    answer({ code: 'cancelled', operation: 'processing', message: 'Operation cancelled.' });
    await loading;
    expect(fakes.cancelRead).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([]);
  });

  it('at once never reaches the core', async () => {
    const { fakes } = services(new ArrayBuffer(8), 1);
    const read = vi.spyOn(fakes, 'readFile');
    const preview = new PreviewLoad('/music/take.wav', fakes, () => undefined);
    const loading = preview.load();
    preview.close();
    await loading;
    expect([read.mock.calls.length, vi.mocked(fakes.cancelRead).mock.calls.length]).toEqual([0, 0]);
  });
});

import { describe, expect, it, vi } from 'vitest';
import { TOO_LONG, NOT_MONO_OR_STEREO } from '../domain/previewLimits';
import { DECODE_FAILED, PreviewLoad, type PreviewServices, type PreviewView } from './previewLoad';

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
function services(bytes: ArrayBuffer, duration: number) {
  const decode = vi.fn(() => Promise.reject(new Error('not reached')));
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
    createContext: () => ({ decodeAudioData: decode, state: 'running', close: () => Promise.resolve() }) as unknown as AudioContext,
    createUrl: () => 'blob:preview',
    revokeUrl: vi.fn(),
  };
  return { fakes, decode, made };
}

async function load(bytes: ArrayBuffer, duration: number, path = '/music/take.wav') {
  const { fakes, decode, made } = services(bytes, duration);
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

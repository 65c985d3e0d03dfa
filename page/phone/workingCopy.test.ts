import { describe, expect, it, vi } from 'vitest';
import { durationProblem, loudestChannel, makeWorkingCopy, type WorkingCopyServices } from './workingCopy';

// The sentences the user reads, written out: a changed text must fail here.
const FILE_TOO_LARGE = 'Choose a file smaller than 128 MB.';
const VOCAL_TOO_LONG = 'Phone edition supports vocals up to five minutes.';

/** A channel that is `level` on the samples loudness is judged on, `between` elsewhere. */
function channel(length: number, level: number, between = 0): Float32Array {
  return Float32Array.from({ length }, (_, i) => (i % 16 === 0 ? level : between));
}

describe('the loudest channel', () => {
  it.each([
    ['a louder right channel', [channel(64, 0.1), channel(64, 0.5)], 1],
    ['a louder left channel', [channel(64, 0.5), channel(64, 0.1)], 0],
    ['silence takes the first channel', [channel(64, 0), channel(64, 0)], 0],
    ['a tie takes the first channel', [channel(64, 0.3), channel(64, -0.3)], 0],
    ['only every 16th sample counts', [channel(64, 0.2, 0), channel(64, 0.1, 0.9)], 0],
    ['a mono file', [channel(64, 0.2)], 0],
  ])('%s', (_name, channels, expected) => {
    expect(loudestChannel(channels)).toBe(expected);
  });
});

describe('the vocal length limit', () => {
  it.each([
    [300, null],
    [300.01, VOCAL_TOO_LONG],
    [0, VOCAL_TOO_LONG],
    [Number.NaN, VOCAL_TOO_LONG],
  ])('%s s', (seconds, problem) => {
    expect(durationProblem(seconds)).toBe(problem);
  });
});

function services(stated: number): WorkingCopyServices & { decodeAudioData: ReturnType<typeof vi.fn> } {
  const decodeAudioData = vi.fn();
  const media = {
    duration: stated,
    src: '',
    preload: '',
    load() {
      queueMicrotask(() => listeners.get('loadedmetadata')?.());
    },
    addEventListener: (name: string, listener: () => void) => listeners.set(name, listener),
    removeEventListener: (name: string) => listeners.delete(name),
  };
  const listeners = new Map<string, () => void>();
  return {
    decodeAudioData,
    context: { decodeAudioData } as unknown as BaseAudioContext,
    createMedia: () => media as never,
    createUrl: () => 'blob:x',
    revokeUrl: () => undefined,
    createOfflineContext: () => {
      throw new Error('not reached');
    },
  };
}

describe('making the working copy', () => {
  it('refuses a vocal longer than five minutes by its metadata, before decoding it', async () => {
    const fake = services(300.5);
    await expect(makeWorkingCopy(new Blob([new Uint8Array(16)]), fake)).rejects.toThrow(VOCAL_TOO_LONG);
    expect(fake.decodeAudioData).not.toHaveBeenCalled();
  });

  it('refuses a file above 128 MB before reading it', async () => {
    const fake = services(10);
    const huge = { size: 134_217_729 } as Blob;
    await expect(makeWorkingCopy(huge, fake)).rejects.toThrow(FILE_TOO_LARGE);
    expect(fake.decodeAudioData).not.toHaveBeenCalled();
  });
});

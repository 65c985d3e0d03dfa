import { describe, expect, it } from 'vitest';
import { defaultMixEffects } from '../audio/mixEffectSettings';
import { defaultExportChoice } from './exportChoice';
import { EXPORT_CEILING, headroomFactor, headroomLevels, renderExportMix, sliceBufferToRange, type ExportSources } from './exportMix';
import { errorSaying } from '../testing/sentences';

// The sentences the user reads, written out: a changed text must fail here.
const EMPTY_RANGE = 'The chosen range holds no audio.';
const NO_BACKING_IN_MIX = 'Add an instrumental in Tracks before exporting a mix.';

const levels = { singerPeak: 0, vocalLevel: 1, backingLevel: 0.15, vocalPeak: 0.9, backingPeak: 1, ceiling: EXPORT_CEILING };

function buffer(channels: number[][], sampleRate = 10): AudioBuffer {
  const data = channels.map((c) => Float32Array.from(c));
  return {
    numberOfChannels: data.length,
    length: data[0]?.length ?? 0,
    sampleRate,
    duration: (data[0]?.length ?? 0) / sampleRate,
    getChannelData: (c: number) => data[c],
  } as unknown as AudioBuffer;
}

const sources = (patch: Partial<ExportSources>): ExportSources => ({
  ...levels,
  vocal: buffer([[0.1, 0.2, 0.3, 0.4]]),
  backing: null,
  singers: null,
  effects: defaultMixEffects,
  ...patch,
});

const noContext = {
  offlineContext: () => {
    throw new Error('no offline render expected');
  },
  workletUrl: '',
};

describe('headroom', () => {
  it.each([
    ['vocal 0.9 and instrumental 1.0 at 1 and 0.15 pass the ceiling', levels, true, 0.98 / 1.05, [0.93, 0.14]],
    ['without the instrumental the vocal fits', levels, false, 1, [1, 0.15]],
    ['singers count at their own level', { ...levels, vocalPeak: 0.5, singerPeak: 0.96 }, false, 0.98 / 1.46, [0.67, 0.1]],
    ['exactly at the ceiling is left alone', { ...levels, vocalPeak: 0.98 }, false, 1, [1, 0.15]],
  ] as const)('%s', (_, sources, instrumental, factor, rounded) => {
    expect(headroomFactor(sources, instrumental)).toBeCloseTo(factor, 12);
    expect(headroomLevels(sources, instrumental).map((g) => Number(g.toFixed(2)))).toEqual(rounded);
  });
});

describe('sliceBufferToRange', () => {
  const audio = buffer([[0, 1, 2, 3, 4, 5, 6, 7, 8, 9], [9, 8, 7, 6, 5, 4, 3, 2, 1, 0]]);
  it.each([
    ['the whole buffer without a range', null, [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9], [9, 8, 7, 6, 5, 4, 3, 2, 1, 0]]],
    ['a range in frames rounded', { startSeconds: 0.24, endSeconds: 0.46 }, [[2, 3, 4], [7, 6, 5]]],
    ['a range past the end is cut there', { startSeconds: 0.8, endSeconds: 3 }, [[8, 9], [1, 0]]],
    ['a range before zero starts at zero', { startSeconds: -1, endSeconds: 0.2 }, [[0, 1], [9, 8]]],
    ['a range after the end is empty', { startSeconds: 2, endSeconds: 3 }, [[], []]],
  ] as const)('%s', (_, range, expected) => {
    expect(sliceBufferToRange(audio, range).map((c) => Array.from(c))).toEqual(expected);
  });

  it('copies, so the buffer survives its channels being handed away', () => {
    const [copy] = sliceBufferToRange(audio, null);
    copy[0] = 42;
    expect(audio.getChannelData(0)[0]).toBe(0);
  });
});

describe('renderExportMix without an offline render', () => {
  it('gives the vocal as it is when nothing is mixed, cut to the range', async () => {
    const mixed = await renderExportMix(sources({}), { ...defaultExportChoice, range: { startSeconds: 0.1, endSeconds: 0.3 } }, noContext);
    expect({ rate: mixed.sampleRate, channels: mixed.channels.map((c) => Array.from(c)) }).toEqual({
      rate: 10,
      channels: [[Math.fround(0.2), Math.fround(0.3)]],
    });
  });

  it.each([
    ['an instrumental chosen but none in the sources', sources({}), { ...defaultExportChoice, instrumental: true }, NO_BACKING_IN_MIX],
    ['a range after the end of every source', sources({}), { ...defaultExportChoice, range: { startSeconds: 5, endSeconds: 6 } }, EMPTY_RANGE],
  ])('refuses %s', async (_, s, choice, message) => {
    await expect(renderExportMix(s, choice, noContext)).rejects.toThrow(errorSaying(message));
  });
});

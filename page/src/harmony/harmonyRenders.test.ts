import { describe, expect, it } from 'vitest';
import type { DecodedAudio } from '../roll/audioBuffers';
import { fitToLead } from './harmonyRenders';

const decoded = (channels: number[][]): DecodedAudio => {
  const arrays = channels.map((values) => Float32Array.from(values));
  return { numberOfChannels: arrays.length, length: arrays[0].length, sampleRate: 4, duration: arrays[0].length / 4, getChannelData: (c) => arrays[c] };
};

describe('fitToLead', () => {
  const scope = { assetId: 'a', sampleRate: 4, length: 4 };
  it.each([
    ['a longer mono file is cut', [[0.1, 0.2, 0.3, 0.4, 0.5, 0.6]], [0.1, 0.2, 0.3, 0.4], 0.5],
    ['a shorter mono file is padded with silence', [[0.1, 0.2]], [0.1, 0.2, 0, 0], -0.5],
    ['a stereo file is averaged', [[0.2, 0.4, 0.6, 0.8], [0, 0, 0.2, 0.2]], [0.1, 0.2, 0.4, 0.5], 0],
  ])('%s', (_name, channels, samples, lengthDifference) => {
    const fit = fitToLead(decoded(channels), scope);
    expect(Array.from(fit.samples)).toEqual(samples.map(Math.fround));
    expect(fit.lengthDifference).toBe(lengthDifference);
  });
});

// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { equalPowerGains } from '../audio/panLaw';
import { standInContext } from '../testing/playbackStandIns';
import { harmonyPremix, leadWithHarmonies, type StereoChannels } from './harmonyPremix';
import { errorSaying } from '../testing/sentences';

function deferred() {
  let resolve!: (value: StereoChannels) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<StereoChannels>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

describe('harmonyPremix', () => {
  it('renders voices 1 and 2 together, then voice 3, and pads a short voice with silence', async () => {
    const started: number[] = [];
    const gates = [deferred(), deferred(), deferred()];
    const voice = (n: number, samples: Float32Array) => ({
      samples,
      pan: 0,
      gain: n,
      render: (channels: StereoChannels) => {
        started.push(n);
        return gates[n - 1].promise.then(() => channels);
      },
    });
    const mixing = harmonyPremix(4, [voice(1, new Float32Array([1, 1, 1, 1])), voice(2, new Float32Array([1, 1])), voice(3, new Float32Array([1, 1, 1, 1, 1, 1]))]);
    await vi.waitFor(() => expect(started).toEqual([1, 2]), { timeout: 1000 });
    gates[0].resolve([]);
    await Promise.resolve();
    expect(started).toEqual([1, 2]);
    gates[1].resolve([]);
    await vi.waitFor(() => expect(started).toEqual([1, 2, 3]), { timeout: 1000 });
    gates[2].resolve([]);
    const [left, right] = await mixing;
    const centre = equalPowerGains(0)[0];
    expect(Array.from(left)).toEqual([6, 6, 4, 4].map((sum) => Math.fround(Math.fround(centre) * sum)));
    expect(Array.from(right)).toEqual(Array.from(left));
  });

  it('feeds both sides from a one-channel chain answer, then runs the bus chain', async () => {
    const bus = vi.fn(async (channels: StereoChannels) => channels.map((channel) => channel.map((v) => v * 10)));
    const [left, right] = await harmonyPremix(2, [{ samples: new Float32Array([1, 1]), pan: -1, gain: 0.5, render: async () => [new Float32Array([2, 4])] }], bus);
    expect(Array.from(left)).toEqual([10, 20]);
    expect(Array.from(right)).toEqual([10, 20]);
    expect(bus).toHaveBeenCalledOnce();
  });

  it('fails with the first voice of a pair when both fail, and starts no later voice', async () => {
    const third = vi.fn(async (channels: StereoChannels) => channels);
    const failing = (message: string, delay: number) => () => new Promise<StereoChannels>((_, no) => setTimeout(() => no(new Error(message)), delay));
    const voices = [
      { samples: new Float32Array(2), pan: 0, gain: 1, render: failing('first', 20) },
      { samples: new Float32Array(2), pan: 0, gain: 1, render: failing('second', 0) },
      { samples: new Float32Array(2), pan: 0, gain: 1, render: third },
    ];
    await expect(harmonyPremix(2, voices)).rejects.toThrow(errorSaying('first'));
    expect(third).not.toHaveBeenCalled();
  });
});

describe('leadWithHarmonies', () => {
  it('copies a mono lead to both sides and adds each panned voice at its gain up to the shorter length', () => {
    const context = standInContext();
    const lead = context.createBuffer(1, 3, 1000);
    lead.getChannelData(0).set([0.1, 0.2, 0.3]);
    const out = leadWithHarmonies(context, lead, [{ samples: new Float32Array([1, 1]), pan: 1, gain: 0.5 }]);
    const close = (channel: Float32Array, expected: number[]) => expected.forEach((v, i) => expect(channel[i]).toBeCloseTo(v, 6));
    close(out.getChannelData(0), [0.1, 0.2, 0.3]);
    close(out.getChannelData(1), [0.6, 0.7, 0.3]);
  });
});

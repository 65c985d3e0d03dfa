// Stand-ins for the player's audio context and mix engine in tests without Web Audio.
import { vi } from 'vitest';
import type { MixHandle } from '../audio/playbackTransport';

// A context with the nodes the player makes, none of which sound: enough to load a
// recording, start the mix and publish the player's state. Decoding gives the channels
// `decoded` makes of the bytes (at 1,000 Hz), one of 2,000 samples of 0.5 by default.
export function standInContext(decoded?: (bytes: ArrayBuffer) => Float32Array[]): AudioContext {
  const param = () => ({ value: 0, setValueAtTime: vi.fn(), linearRampToValueAtTime: vi.fn(), setTargetAtTime: vi.fn(), cancelScheduledValues: vi.fn() });
  const node = () => ({ connect: vi.fn((next) => next), disconnect: vi.fn() });
  const buffer = (channels: number, length: number, sampleRate: number) => {
    const data = Array.from({ length: channels }, () => new Float32Array(length));
    return { numberOfChannels: channels, length, sampleRate, duration: length / sampleRate, getChannelData: (c: number) => data[c] };
  };
  return {
    currentTime: 0,
    sampleRate: 1000,
    destination: node(),
    createDelay: () => ({ ...node(), delayTime: param() }),
    createGain: () => ({ ...node(), gain: param() }),
    createBuffer: buffer,
    decodeAudioData: async (bytes: ArrayBuffer) => {
      const channels = decoded ? decoded(bytes) : [new Float32Array(2000).fill(0.5)];
      const made = buffer(channels.length, channels[0].length, 1000);
      channels.forEach((channel, c) => made.getChannelData(c).set(channel));
      return made;
    },
    resume: async () => {},
    close: async () => {},
  } as unknown as AudioContext;
}

export const mixHandle = (): MixHandle =>
  ({
    node: {},
    latency: 0,
    noteGains: vi.fn(),
    noteClock: vi.fn(),
    transport: vi.fn(),
    source: vi.fn(),
    flush: vi.fn(),
    voices: vi.fn(),
    leadMute: vi.fn(),
    update: vi.fn(),
    monitor: vi.fn(),
    retainChains: vi.fn(),
    syncChain: vi.fn(async () => {}),
    editSlot: vi.fn(),
    snapshotChain: vi.fn(),
    reloadChain: vi.fn(),
    close: vi.fn(),
  }) as unknown as MixHandle;

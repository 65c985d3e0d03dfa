// The harmony voices summed for an export: each voice's gated samples panned with the mix's
// pan law, through its own chain when it has one, at its gain; then the harmony bus chain.
// Voices go two at a time so two chain renders overlap without holding every voice's
// stereo copy in memory at once.
import { equalPowerPan } from '../audio/panLaw';

export type StereoChannels = Float32Array[];

/** A chain over stereo audio; it may answer one channel, which then feeds both sides. */
export type ChainRenderer = (channels: StereoChannels) => Promise<StereoChannels>;

export interface PremixVoice {
  /** The voice's gated mono samples at the export's rate. */
  samples: Float32Array;
  pan: number;
  /** Linear, as `harmonyGain` gives it. */
  gain: number;
  render?: ChainRenderer;
}

const PAIR = 2;

function fitted(samples: Float32Array, length: number): Float32Array {
  if (samples.length === length) return samples;
  const out = new Float32Array(length);
  out.set(samples.subarray(0, length));
  return out;
}

async function voiceChannels(voice: PremixVoice, length: number): Promise<StereoChannels> {
  const panned = equalPowerPan(fitted(voice.samples, length), voice.pan);
  return voice.render ? voice.render(panned) : panned;
}

function addInto(target: StereoChannels, source: StereoChannels, gain: number): void {
  target.forEach((channel, side) => {
    const from = source[Math.min(side, source.length - 1)];
    const end = Math.min(channel.length, from.length);
    for (let i = 0; i < end; i += 1) channel[i] += from[i] * gain;
  });
}

export async function harmonyPremix(length: number, voices: readonly PremixVoice[], busChain?: ChainRenderer): Promise<StereoChannels> {
  const mix: StereoChannels = [new Float32Array(length), new Float32Array(length)];
  for (let first = 0; first < voices.length; first += PAIR) {
    const pair = voices.slice(first, first + PAIR);
    const settled = await Promise.allSettled(pair.map((voice) => voiceChannels(voice, length)));
    const failed = settled.find((result) => result.status === 'rejected');
    if (failed) throw failed.reason;
    settled.forEach((result, i) => addInto(mix, (result as PromiseFulfilledResult<StereoChannels>).value, pair[i].gain));
  }
  return busChain ? busChain(mix) : mix;
}

export interface LeadBuffer {
  length: number;
  sampleRate: number;
  numberOfChannels: number;
  getChannelData(channel: number): Float32Array;
}

/** The lead in stereo with every voice added, as the export measures the vocal bus. */
export function leadWithHarmonies(
  context: Pick<BaseAudioContext, 'createBuffer'>,
  lead: LeadBuffer,
  voices: readonly Pick<PremixVoice, 'samples' | 'pan' | 'gain'>[],
): AudioBuffer {
  const out = context.createBuffer(2, lead.length, lead.sampleRate);
  const channels = [out.getChannelData(0), out.getChannelData(1)];
  channels[0].set(lead.getChannelData(0));
  channels[1].set(lead.getChannelData(Math.min(1, lead.numberOfChannels - 1)));
  for (const voice of voices) addInto(channels, equalPowerPan(voice.samples, voice.pan), voice.gain);
  return out;
}

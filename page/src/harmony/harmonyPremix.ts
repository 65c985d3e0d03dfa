// The harmony voices summed for an export: each voice's gated samples panned with the mix's
// pan law, through its own chain when it has one, at its gain; then the harmony bus chain.
// Voices go two at a time so two chain renders overlap without holding every voice's
// stereo copy in memory at once.
import { equalPowerGains } from '../audio/panLaw';
import { addScaled } from '../roll/audioBuffers';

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

/** The voice panned into two channels of the export's length, cut or padded with silence. */
function panned(samples: Float32Array, length: number, pan: number): StereoChannels {
  const [leftGain, rightGain] = equalPowerGains(pan);
  const left = new Float32Array(length);
  const right = new Float32Array(length);
  const end = Math.min(length, samples.length);
  for (let i = 0; i < end; i += 1) {
    left[i] = samples[i] * leftGain;
    right[i] = samples[i] * rightGain;
  }
  return [left, right];
}

/** Adds the voice at its gain, through its chain when it has one. Plain loops: a song holds
 * millions of samples per voice and the export waits for all of them. */
async function addVoice(target: StereoChannels, voice: PremixVoice): Promise<() => void> {
  if (voice.render) {
    const rendered = await voice.render(panned(voice.samples, target[0].length, voice.pan));
    return () => addScaled(target, rendered, voice.gain);
  }
  const [leftGain, rightGain] = equalPowerGains(voice.pan);
  return () => addMono(target, voice.samples, leftGain * voice.gain, rightGain * voice.gain);
}

function addMono([left, right]: StereoChannels, samples: Float32Array, leftGain: number, rightGain: number): void {
  const end = Math.min(left.length, samples.length);
  for (let i = 0; i < end; i += 1) {
    const sample = samples[i];
    left[i] += sample * leftGain;
    right[i] += sample * rightGain;
  }
}

export async function harmonyPremix(length: number, voices: readonly PremixVoice[], busChain?: ChainRenderer): Promise<StereoChannels> {
  const mix: StereoChannels = [new Float32Array(length), new Float32Array(length)];
  for (let first = 0; first < voices.length; first += PAIR) {
    const pair = voices.slice(first, first + PAIR);
    const settled = await Promise.allSettled(pair.map((voice) => addVoice(mix, voice)));
    const failed = settled.find((result) => result.status === 'rejected');
    if (failed) throw failed.reason;
    for (const result of settled) (result as PromiseFulfilledResult<() => void>).value();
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
  for (const voice of voices) {
    const [leftGain, rightGain] = equalPowerGains(voice.pan);
    addMono(channels, voice.samples, leftGain * voice.gain, rightGain * voice.gain);
  }
  return out;
}

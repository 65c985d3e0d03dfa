// The sources of an offline export, each decoded once straight at the lead's sample rate and
// laid on the lead's timeline: the lead (corrected or original, silent in its muted
// sections) and the instrumental at its offset, with the peaks the headroom rule needs.
import { applyLeadMute, type TimeSpan } from '../audio/leadMuteSpans';
import { defaultMixEffects } from '../audio/mixEffectSettings';
import type { MixState } from '../domain/mixState';
import { audioChannels, offsetCopy, peakLevel, type DecodedAudio } from '../roll/audioBuffers';
import type { ExportChoice } from './exportChoice';
import { EXPORT_CEILING, type ExportSources } from './exportMix';

export const NO_BACKING_LOADED = 'Add an instrumental in Tracks before exporting it with the vocal.';

export interface ExportLead {
  assetId: string;
  renderId: string | null;
  sampleRate: number;
}

export interface ExportSourceInputs {
  lead: ExportLead;
  mix: MixState;
  leadMuteSpans: readonly TimeSpan[];
}

export interface ExportSourceServices {
  originalAudio: (assetId: string) => Promise<ArrayBuffer>;
  correctedAudio: (renderId: string) => Promise<ArrayBuffer>;
  /** A context whose decodes come out at the given rate. */
  decodeContext: (sampleRate: number) => BaseAudioContext;
}

export const browserDecodeContext = (sampleRate: number): BaseAudioContext => new OfflineAudioContext(1, 1, sampleRate);

function channelsAudio(channels: Float32Array[], sampleRate: number): DecodedAudio {
  const length = channels[0]?.length ?? 0;
  return { numberOfChannels: channels.length, length, sampleRate, duration: length / sampleRate, getChannelData: (c) => channels[c] };
}

export async function gatherExportSources(
  choice: ExportChoice,
  { lead, mix, leadMuteSpans }: ExportSourceInputs,
  services: ExportSourceServices,
): Promise<ExportSources> {
  const context = services.decodeContext(lead.sampleRate);
  const decode = async (bytes: Promise<ArrayBuffer>) => context.decodeAudioData(await bytes);
  const original = await decode(services.originalAudio(lead.assetId));
  let vocal: DecodedAudio =
    choice.vocal === 'corrected' && lead.renderId !== null ? await decode(services.correctedAudio(lead.renderId)) : original;
  if (leadMuteSpans.length > 0) {
    vocal = channelsAudio(applyLeadMute(audioChannels(vocal), vocal.sampleRate, leadMuteSpans), vocal.sampleRate);
  }

  // Only a heard instrumental is decoded: without plugin chains nothing takes it as a key.
  // It is decoded from a copy, since decoding detaches the bytes the mix keeps.
  const loaded = mix.backing && choice.instrumental ? await decode(Promise.resolve(mix.backing.bytes.slice(0))) : null;
  if (choice.instrumental && !loaded) throw new Error(NO_BACKING_LOADED);
  const placed = loaded ? offsetCopy(context, loaded, original, mix.offset) : null;

  return {
    vocal,
    backing: choice.instrumental ? placed : null,
    singers: null,
    singerPeak: 0,
    vocalLevel: mix.vocalLevel,
    backingLevel: mix.backingLevel,
    vocalPeak: Math.max(peakLevel(original), peakLevel(vocal)),
    backingPeak: loaded ? peakLevel(loaded) : 0,
    effects: mix.effects ?? defaultMixEffects,
    ceiling: EXPORT_CEILING,
  };
}

// The sources of an offline export, each decoded once straight at the lead's sample rate and
// laid on the song's time line: the lead (corrected or original, silent in its muted
// sections), the unmuted singers summed into one stereo bus, and the instrumental at its
// offset, each through its plugin chain when effects are chosen; with the peaks the headroom
// rule needs and the side-chain keys the master chain may take.
import { applyLeadMute, type TimeSpan } from '../audio/leadMuteSpans';
import { defaultMixEffects } from '../audio/mixEffectSettings';
import { toChainSpec, type SectionContext } from '../domain/chainSpec';
import { harmonyChainTarget, sidechainSourceFor, singerChainTarget } from '../domain/chainTargets';
import type { MixState } from '../domain/mixState';
import { currentAudio, currentRender } from '../domain/session';
import { dbToGain, type PluginChain } from '../domain/pluginChain';
import { harmonyPremix, leadWithHarmonies } from '../harmony/harmonyPremix';
import type { ExportedVoice } from '../harmony/harmonyReadiness';
import { addScaled, audioChannels, gainAndPad, offsetCopy, peakLevel, type DecodedAudio } from '../roll/audioBuffers';
import { songLength, type SingerTrack } from '../vocal/singerTrack';
import type { ExportChoice } from './exportChoice';
import {
  chainActiveForExport,
  renderChainOffline,
  runBoth,
  snapshotChainForExport,
  type ExportChainServices,
} from './exportChains';
import { EXPORT_CEILING, headroomFactor, headroomLevels, type ExportSources } from './exportMix';
import { exportedSingers, panToStereo, placeOnSongTimeline } from './exportSingers';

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
  /** Every singer track, muted ones included: any singer puts the lead on the song's time line. */
  singers: readonly SingerTrack[];
  /** The lead's markers, which place the chains' section automation. */
  markers: SectionContext['markers'];
  /** The unmuted harmony voices of a corrected export, ready, in voice order. */
  harmonies: readonly ExportedVoice[];
  step: (label: string) => void;
  setMix: (change: (mix: MixState) => MixState) => void;
}

export interface ExportSourceServices extends ExportChainServices {
  originalAudio: (assetId: string) => Promise<ArrayBuffer>;
  correctedAudio: (renderId: string) => Promise<ArrayBuffer>;
  /** A context whose decodes come out at the given rate. */
  decodeContext: (sampleRate: number) => BaseAudioContext;
}

/** Side-chain keys of the master chain, at the levels the mix plays the parts at. */
export interface ExportKeys {
  vocal: Float32Array[];
  backing: Float32Array[] | null;
  levels: [number, number];
}

export const browserDecodeContext = (sampleRate: number): BaseAudioContext => new OfflineAudioContext(1, 1, sampleRate);

export function channelsAudio(channels: Float32Array[], sampleRate: number): DecodedAudio {
  const length = channels[0]?.length ?? 0;
  return { numberOfChannels: channels.length, length, sampleRate, duration: length / sampleRate, getChannelData: (c) => channels[c] };
}

const channelsPeak = (channels: Float32Array[], sampleRate: number) => peakLevel(channelsAudio(channels, sampleRate));

/** The targets whose chains take part, in the order their settings are read back. */
function exportTargets(
  choice: ExportChoice,
  corrected: boolean,
  singers: readonly SingerTrack[],
  harmonies: readonly ExportedVoice[],
): string[] {
  return [
    'master',
    ...(corrected ? ['vocal'] : []),
    ...(choice.instrumental ? ['instrumental'] : []),
    ...(harmonies.length > 0 ? ['harmonies', ...harmonies.map((voice) => harmonyChainTarget(voice.id))] : []),
    ...singers.map((track) => singerChainTarget(track.id)),
  ];
}

interface PreparedSinger {
  track: SingerTrack;
  gain: number;
  channels: Float32Array[];
}

export async function gatherExportSources(
  choice: ExportChoice,
  inputs: ExportSourceInputs,
  services: ExportSourceServices,
): Promise<{ sources: ExportSources; keys: ExportKeys; masterChain: PluginChain | undefined }> {
  const { lead, mix, leadMuteSpans, step } = inputs;
  const corrected = choice.vocal === 'corrected' && lead.renderId !== null;
  const singers = exportedSingers(inputs.singers);
  const harmonies = corrected ? inputs.harmonies : [];
  const rate = lead.sampleRate;
  const section: SectionContext = { markers: inputs.markers, originSeconds: 0 };

  const chains = new Map<string, PluginChain>();
  for (const target of exportTargets(choice, corrected, singers, harmonies)) {
    if (!chainActiveForExport(mix, target, choice.effects)) continue;
    const chain = await snapshotChainForExport(target, mix, inputs.setMix, services);
    if (chain) chains.set(target, chain);
  }

  step('Loading and aligning audio…');
  const context = services.decodeContext(rate);
  const decode = async (bytes: Promise<ArrayBuffer>) => context.decodeAudioData(await bytes);
  const originalDecoded = await decode(services.originalAudio(lead.assetId));
  const songSeconds = inputs.singers.length > 0 ? songLength(originalDecoded.duration, inputs.singers) : null;
  const onSong = (buffer: DecodedAudio, offsetSeconds = 0) =>
    songSeconds === null ? audioChannels(buffer) : placeOnSongTimeline(audioChannels(buffer), rate, songSeconds, offsetSeconds);
  const original = onSong(originalDecoded);
  const frames = original[0]?.length ?? 0;

  let singerPeak = 0;
  const prepared: PreparedSinger[] = [];
  for (const track of singers) {
    const { render, assetId } = singerSources(track);
    const decoded = await decode(corrected && render !== null ? services.correctedAudio(render) : services.originalAudio(assetId));
    const gain = dbToGain(track.levelDb);
    singerPeak += peakLevel(decoded) * gain;
    prepared.push({ track, gain, channels: panToStereo(onSong(decoded, track.offsetSeconds), track.pan, 1) });
  }

  let leadChannels = corrected ? onSong(await decode(services.correctedAudio(lead.renderId!))) : original;
  if (leadMuteSpans.length > 0) leadChannels = applyLeadMute(leadChannels, rate, leadMuteSpans);
  // The lead with the voices serves only the peaks and the keys: the voices join the vocal
  // after its chain, each through its own.
  const leadMix =
    harmonies.length > 0 ? audioChannels(leadWithHarmonies(context, channelsAudio(leadChannels, rate), harmonies)) : leadChannels;
  const length = leadMix[0]?.length ?? 0;

  // The instrumental is decoded from a copy, since decoding detaches the bytes the mix keeps.
  const loaded = mix.backing && (choice.instrumental || choice.effects) ? await decode(Promise.resolve(mix.backing.bytes.slice(0))) : null;
  if (choice.instrumental && !loaded) throw new Error(NO_BACKING_LOADED);
  const placedBacking = loaded ? audioChannels(offsetCopy(context, loaded, channelsAudio(original, rate), mix.offset)) : null;

  const levels = {
    vocalLevel: mix.vocalLevel,
    backingLevel: mix.backingLevel,
    vocalPeak: Math.max(channelsPeak(original, rate), channelsPeak(leadMix, rate)),
    backingPeak: loaded ? peakLevel(loaded) : 0,
    singerPeak,
    ceiling: EXPORT_CEILING,
  };
  const keyLevels = headroomLevels(levels, placedBacking !== null);
  const keyFactor = headroomFactor(levels, placedBacking !== null);

  const bus = prepared.length > 0 ? [new Float32Array(frames), new Float32Array(frames)] : null;
  // The keys come padded to the lead's length; the bus joins them as the mix hears it.
  const withSingers = (channels: Float32Array[]): Float32Array[] => {
    if (!bus) return channels;
    const stereo = [0, 1].map((c) => channels[Math.min(c, channels.length - 1)].slice());
    addScaled(stereo, bus, keyFactor);
    return stereo;
  };
  const backingKey = placedBacking ? gainAndPad(placedBacking, keyLevels[1], length) : null;
  const leadKey = gainAndPad(leadChannels, keyLevels[0], length);
  const keyFor = (chain: PluginChain, target: string) => {
    const source = sidechainSourceFor(chain, target);
    return source === 'vocal' ? leadKey : source === 'instrumental' ? backingKey : null;
  };
  const render = (chain: PluginChain, channels: Float32Array[], key: Float32Array[] | null) =>
    renderChainOffline(context, chain, channels, rate, key, section, services).then(audioChannels);

  for (const singer of prepared) {
    const target = singerChainTarget(singer.track.id);
    const chain = chains.get(target);
    let channels = singer.channels;
    if (chain) {
      step(`Rendering ${singer.track.name} effects…`);
      channels = await render(chain, channels, keyFor(chain, target));
    }
    addScaled(bus!, channels, singer.gain);
  }
  const vocalKey = withSingers(gainAndPad(leadMix, keyLevels[0], length));

  const vocalChain = chains.get('vocal');
  const backingChain = choice.instrumental ? chains.get('instrumental') : undefined;
  if (vocalChain || backingChain) {
    step(vocalChain && backingChain ? 'Rendering vocal and instrumental chains…' : vocalChain ? 'Rendering vocal chain…' : 'Rendering instrumental chain…');
  }
  const renderVocal = async (): Promise<Float32Array[]> => {
    if (!vocalChain) return leadChannels;
    const keyed = sidechainSourceFor(vocalChain, 'vocal') !== undefined && backingKey !== null;
    if (keyed) return render(vocalChain, leadChannels, backingKey);
    if (leadMuteSpans.length > 0 || inputs.singers.length > 0) return render(vocalChain, leadChannels, null);
    // The core applies the chain to the render it stores, and keeps the answer for a repeat.
    const spec = toChainSpec(vocalChain, () => true, section);
    return audioChannels(await context.decodeAudioData(await services.chainAudio(lead.renderId!, spec)));
  };
  const renderBacking = async (): Promise<Float32Array[] | null> => {
    if (!choice.instrumental || !placedBacking) return null;
    if (!backingChain) return placedBacking;
    const keyed = sidechainSourceFor(backingChain, 'instrumental') !== undefined;
    return render(backingChain, placedBacking, keyed ? vocalKey : null);
  };
  const [chained, backing] = await runBoth(renderVocal(), renderBacking());
  let vocal = chained;
  if (harmonies.length > 0) {
    step(`Rendering ${harmonies.length} harmony voices…`);
    const voices = harmonies.map((voice) => {
      const target = harmonyChainTarget(voice.id);
      const chain = chains.get(target);
      return { ...voice, render: chain ? (channels: Float32Array[]) => render(chain, channels, keyFor(chain, target)) : undefined };
    });
    const bus = chains.get('harmonies');
    const busRender = bus
      ? (channels: Float32Array[]) => {
          step('Rendering harmony bus chain…');
          return render(bus, channels, keyFor(bus, 'harmonies'));
        }
      : undefined;
    const premix = await harmonyPremix(leadChannels[0]?.length ?? 0, voices, busRender);
    vocal = [0, 1].map((c) => chained[Math.min(c, chained.length - 1)].slice());
    addScaled(vocal, premix, 1);
  }

  return {
    sources: {
      vocal: channelsAudio(vocal, rate),
      backing: backing ? channelsAudio(backing, rate) : null,
      singers: bus ? channelsAudio(bus, rate) : null,
      ...levels,
      effects: mix.effects ?? defaultMixEffects,
    },
    keys: {
      vocal: withSingers(gainAndPad(vocal, keyLevels[0], length)),
      backing: backing ? gainAndPad(backing, keyLevels[1], length) : backingKey,
      levels: keyLevels,
    },
    masterChain: chains.get('master'),
  };
}

function singerSources(track: SingerTrack): { render: string | null; assetId: string } {
  const audio = currentAudio(track.session);
  if (!audio) throw new Error(`${track.name} has no recording to export.`);
  return { render: currentRender(track.session)?.render.renderId ?? null, assetId: audio.assetId };
}

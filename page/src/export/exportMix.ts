// The offline mix of an export: the sources cut to the chosen range, levelled under the
// ceiling and, with effects, played through the mix worklet in an offline audio context.
import type { MixEffectSettings } from '../audio/mixEffectSettings';
import { MIX_PROCESSOR } from '../audio/mixWorklet';
import { audioChannels, sliceToRange, type DecodedAudio, type TimeRange } from '../roll/audioBuffers';
import type { ExportChoice } from './exportChoice';
import type { MixedAudio } from './encodeExport';

export const EXPORT_CEILING = 0.98;
/** Lets the worklet's smoothed settings and its limiter settle before the first frame kept. */
export const EFFECTS_PREROLL_SECONDS = 0.3;

export const NO_BACKING_IN_MIX = 'Add an instrumental in Tracks before exporting a mix.';
export const EMPTY_RANGE = 'The chosen range holds no audio.';

export interface ExportSources {
  /** The lead after its chain, with the harmony voices. */
  vocal: DecodedAudio;
  /** The instrumental on the song timeline, or null when it is not exported. */
  backing: DecodedAudio | null;
  /** Two channels holding every unmuted singer, or null. */
  singers: DecodedAudio | null;
  singerPeak: number;
  vocalLevel: number;
  backingLevel: number;
  vocalPeak: number;
  backingPeak: number;
  effects: MixEffectSettings;
  ceiling: number;
}

type Levels = Pick<ExportSources, 'singerPeak' | 'vocalLevel' | 'backingLevel' | 'vocalPeak' | 'backingPeak' | 'ceiling'>;

/** The sum of the parts' peaks is the worst case, so a mix without effects never passes the
 * ceiling before its chains. */
export function headroomFactor(sources: Levels, instrumental: boolean): number {
  const sum =
    sources.vocalPeak * sources.vocalLevel + sources.singerPeak + (instrumental ? sources.backingPeak * sources.backingLevel : 0);
  return sum > sources.ceiling ? sources.ceiling / sum : 1;
}

export function headroomLevels(sources: Levels, instrumental: boolean): [number, number] {
  const factor = headroomFactor(sources, instrumental);
  return [sources.vocalLevel * factor, sources.backingLevel * factor];
}

/** Copies of every channel over the range, or over the whole buffer without one. */
export function sliceBufferToRange(buffer: DecodedAudio, range: TimeRange | null): Float32Array[] {
  return sliceToRange(audioChannels(buffer), buffer.sampleRate, range ?? { startSeconds: 0, endSeconds: Infinity });
}

export interface OfflineMixServices {
  offlineContext: (channels: number, length: number, sampleRate: number) => OfflineAudioContext;
  workletUrl: string;
}

export const browserOfflineContext = (channels: number, length: number, sampleRate: number) =>
  new OfflineAudioContext(channels, length, sampleRate);

function readyMessage(port: MessagePort): Promise<void> {
  return new Promise((resolve) => {
    port.onmessage = (event: MessageEvent) => {
      if ((event.data as { ready?: unknown } | null)?.ready === true) {
        port.onmessage = null;
        resolve();
      }
    };
  });
}

async function effectsNode(context: OfflineAudioContext, sources: ExportSources, workletUrl: string): Promise<AudioNode> {
  await context.audioWorklet.addModule(workletUrl);
  const effects = sources.effects;
  const node = new AudioWorkletNode(context, MIX_PROCESSOR, {
    numberOfInputs: 2,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCount: 2,
    channelCountMode: 'explicit',
    processorOptions: { inactiveSpaceExport: effects.bypass || !effects.space.enabled },
  });
  await readyMessage(node.port);
  node.port.postMessage({ settings: effects, ceiling: sources.ceiling });
  node.connect(context.destination);
  return node;
}

export async function renderExportMix(
  sources: ExportSources,
  choice: ExportChoice,
  services: OfflineMixServices,
): Promise<MixedAudio> {
  const rate = sources.vocal.sampleRate;
  if (choice.instrumental && !sources.backing) throw new Error(NO_BACKING_IN_MIX);
  const vocal = sliceBufferToRange(sources.vocal, choice.range);
  const backing = choice.instrumental && sources.backing ? sliceBufferToRange(sources.backing, choice.range) : null;
  const singers = sources.singers ? sliceBufferToRange(sources.singers, choice.range) : null;
  const frames = vocal[0]?.length ?? 0;
  if (frames === 0) throw new Error(EMPTY_RANGE);
  if (!backing && !singers && !choice.effects) return { channels: vocal, sampleRate: rate };

  const [vocalGain, backingGain] = headroomLevels(sources, choice.instrumental);
  const preroll = choice.effects ? Math.round(EFFECTS_PREROLL_SECONDS * rate) : 0;
  const context = services.offlineContext(2, frames + preroll, rate);
  const worklet = choice.effects ? await effectsNode(context, sources, services.workletUrl) : null;
  const play = (channels: Float32Array[], gain: number, input: number) => {
    const buffer = context.createBuffer(channels.length, frames, rate);
    channels.forEach((channel, c) => buffer.copyToChannel(channel.subarray(0, frames) as Float32Array<ArrayBuffer>, c));
    const source = context.createBufferSource();
    source.buffer = buffer;
    const level = context.createGain();
    level.gain.value = gain;
    source.connect(level);
    // A mono part is heard on both sides: both the worklet's explicit two-channel input and
    // the destination up-mix it.
    if (worklet) level.connect(worklet, 0, input);
    else level.connect(context.destination);
    source.start(preroll / rate);
  };
  play(vocal, vocalGain, 0);
  // The singers' own levels are already inside their bus.
  if (singers) play(singers, headroomFactor(sources, choice.instrumental), 0);
  if (backing) play(backing, backingGain, 1);

  const rendered = await context.startRendering();
  const mono = !backing && !singers && vocal.length === 1;
  const kept = mono ? 1 : 2;
  return {
    channels: Array.from({ length: kept }, (_, c) => rendered.getChannelData(c).slice(preroll, preroll + frames)),
    sampleRate: rate,
  };
}

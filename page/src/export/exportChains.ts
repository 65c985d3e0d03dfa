// The plugin chains of an export: which chains take part, their plugins' live settings read
// back into the mix first, and each chain rendered offline by the core's plugin host.
import { encodeFloatWav } from '../backend/bodies';
import type { ChainSpec } from '../domain/audio';
import { withPluginStates } from '../domain/chainCheck';
import { toChainSpec, type SectionContext } from '../domain/chainSpec';
import { chainForTarget, setChainForTarget, sidechainSourceFor } from '../domain/chainTargets';
import type { MixState } from '../domain/mixState';
import { chainHasActiveSlot, type PluginChain } from '../domain/pluginChain';
import { audioChannels, sliceToRange, type DecodedAudio, type TimeRange } from '../roll/audioBuffers';
import type { MixedAudio } from './encodeExport';
import type { OfflineMixServices } from './exportMix';
import type { ExportKeys } from './exportSources';

export interface ExportChainServices {
  /** The live plugins' states of a target, or null when the playback engine has none. */
  snapshotChain: (target: string) => Promise<Record<string, string> | null>;
  chainRender: (chain: ChainSpec, audio: Uint8Array, key?: Uint8Array) => Promise<ArrayBuffer>;
  chainAudio: (renderId: string, chain: ChainSpec) => Promise<ArrayBuffer>;
}

export function chainActiveForExport(mix: MixState, target: string, effects: boolean): boolean {
  return effects && mix.chainBypassed?.[target] !== true && chainHasActiveSlot(chainForTarget(mix, target));
}

/** The target's chain with its plugins' live settings; those settings also go into the mix, so
 * that a later save keeps what was exported. */
export async function snapshotChainForExport(
  target: string,
  mix: MixState,
  setMix: (change: (mix: MixState) => MixState) => void,
  services: Pick<ExportChainServices, 'snapshotChain'>,
): Promise<PluginChain | undefined> {
  const chain = chainForTarget(mix, target);
  if (!chain) return undefined;
  const states = await services.snapshotChain(target).catch(() => null);
  if (!states || Object.keys(states).length === 0) return chain;
  const updated = withPluginStates(chain, states);
  setMix((live) => setChainForTarget(live, target, updated));
  return updated;
}

export async function renderChainOffline(
  context: BaseAudioContext,
  chain: PluginChain,
  channels: readonly Float32Array[],
  sampleRate: number,
  key: readonly Float32Array[] | null,
  section: SectionContext,
  services: Pick<ExportChainServices, 'chainRender'>,
): Promise<DecodedAudio> {
  const spec = toChainSpec(chain, () => true, section);
  const wav = await services.chainRender(spec, encodeFloatWav(channels, sampleRate), key ? encodeFloatWav(key, sampleRate) : undefined);
  return context.decodeAudioData(wav);
}

/** Both tasks run at once; the first task's failure wins over the second's. */
export async function runBoth<A, B>(first: Promise<A>, second: Promise<B>): Promise<[A, B]> {
  const [a, b] = await Promise.allSettled([first, second]);
  if (a.status === 'rejected') throw a.reason;
  if (b.status === 'rejected') throw b.reason;
  return [a.value, b.value];
}

/** The finished mix through the master chain; its section automation counts from the start of
 * the exported range. */
export async function renderMasterChain(
  chain: PluginChain,
  mixed: MixedAudio,
  keys: ExportKeys,
  range: TimeRange | null,
  markers: SectionContext['markers'],
  services: Pick<ExportChainServices, 'chainRender'> & { offlineMix: OfflineMixServices },
): Promise<MixedAudio> {
  const rate = mixed.sampleRate;
  const source = sidechainSourceFor(chain, 'master');
  const key = source === 'vocal' ? keys.vocal : source === 'instrumental' ? keys.backing : null;
  const context = services.offlineMix.offlineContext(1, 1, rate);
  const section = { markers, originSeconds: range?.startSeconds ?? 0 };
  const rendered = await renderChainOffline(context, chain, mixed.channels, rate, key ? sliceToRange(key, rate, range) : null, section, services);
  return { channels: audioChannels(rendered), sampleRate: rate };
}

// The keys that name each track's chain, where that chain lives in the mix, and which signal
// keys a chain's side-chain slots.
import type { MixState } from './mixState';
import { allSlots, type PluginChain, type SidechainSource } from './pluginChain';

export const fixedChainTargets = ['vocal', 'harmonies', 'instrumental', 'master'] as const;
const SINGER = 'singer:';
const HARMONY = 'harmony:';

export const singerChainTarget = (singerId: string): string => SINGER + singerId;
export const harmonyChainTarget = (voiceId: string): string => HARMONY + voiceId;
export const singerOfTarget = (target: string): string | undefined =>
  target.startsWith(SINGER) ? target.slice(SINGER.length) : undefined;
export const harmonyOfTarget = (target: string): string | undefined =>
  target.startsWith(HARMONY) ? target.slice(HARMONY.length) : undefined;

/** Only these chains let the user choose what keys their side-chain slots. */
export const sidechainSelectable = (target: string): boolean =>
  target === 'master' || target === 'harmonies' || singerOfTarget(target) !== undefined || harmonyOfTarget(target) !== undefined;

export function sidechainSourceFor(chain: PluginChain | undefined, target: string): SidechainSource | undefined {
  if (!chain || !allSlots(chain).some((s) => s.sidechain === true)) return undefined;
  if (target === 'vocal') return 'instrumental';
  if (target === 'instrumental') return 'vocal';
  return chain.sidechainSource ?? 'vocal';
}

/** The chain a target names in the mix; an unknown key names the harmony bus. */
export function chainForTarget(mix: MixState, target: string): PluginChain | undefined {
  const singer = singerOfTarget(target);
  if (singer !== undefined) return mix.vocalChains?.[singer];
  const voice = harmonyOfTarget(target);
  if (voice !== undefined) return mix.harmonies?.find((h) => h.id === voice)?.chain;
  if (target === 'vocal') return mix.chain;
  if (target === 'instrumental') return mix.instrumentalChain;
  if (target === 'master') return mix.masterChain;
  return mix.harmonyChain;
}

export function setChainForTarget(mix: MixState, target: string, chain: PluginChain | undefined): MixState {
  const singer = singerOfTarget(target);
  if (singer !== undefined) {
    const { [singer]: _old, ...others } = mix.vocalChains ?? {};
    const vocalChains = chain ? { ...others, [singer]: chain } : others;
    const { vocalChains: _all, ...rest } = mix;
    return Object.keys(vocalChains).length > 0 ? { ...rest, vocalChains } : rest;
  }
  const voice = harmonyOfTarget(target);
  if (voice !== undefined) {
    const harmonies = (mix.harmonies ?? []).map((h) => {
      if (h.id !== voice) return h;
      const { chain: _old, ...rest } = h;
      return chain ? { ...rest, chain } : rest;
    });
    return { ...mix, harmonies };
  }
  const member = target === 'vocal' ? 'chain' : target === 'instrumental' ? 'instrumentalChain' : target === 'master' ? 'masterChain' : 'harmonyChain';
  const { [member]: _old, ...rest } = mix;
  return chain ? { ...rest, [member]: chain } : rest;
}

/** The fixed four, then each harmony voice in list order, then each singer with a chain. */
export const chainTargets = (mix: MixState): string[] => [
  ...fixedChainTargets,
  ...(mix.harmonies ?? []).map((h) => harmonyChainTarget(h.id)),
  ...Object.keys(mix.vocalChains ?? {}).map(singerChainTarget),
];

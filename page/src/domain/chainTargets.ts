// The keys that name each track's chain, and which signal keys a chain's side-chain slots.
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

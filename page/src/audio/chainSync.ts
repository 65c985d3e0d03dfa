// Keeping the mix engine's live chains in step with the session: one line of text per chain
// target tells when a chain really changed, so an unrelated render does not resync, and
// one text of bypass switches tells when a target was switched on or off.
import { chainForTarget, chainTargets, harmonyOfTarget, singerOfTarget } from '../domain/chainTargets';
import { chainSpecKey } from '../domain/chainSpec';
import type { MixState } from '../domain/mixState';
import type { MixWithSingers } from '../mix/audibility';
import { chainHasActiveSlot, type PluginChain } from '../domain/pluginChain';
import type { SongMarker } from '../domain/session';

export const CHAIN_LOAD_FAILED = 'A plugin chain could not load.';

/** What a sync asks of the mix engine. */
export interface ChainHost {
  retainChains(targets: readonly string[]): void;
  syncChain(target: string, chain: PluginChain | undefined, active: boolean, context?: { markers: readonly SongMarker[] }, name?: string): Promise<void>;
}

export function chainText(mix: MixState, markers: readonly SongMarker[]): string {
  return chainTargets(mix)
    .map((target) => {
      const chain = chainForTarget(mix, target);
      return `${target}=${chain ? chainSpecKey(chain, { markers }) : ''}`;
    })
    .join('\n');
}

export function bypassText(mix: MixState): string {
  return chainTargets(mix)
    .map((target) => `${target}=${mix.chainBypassed?.[target] ? '1' : '0'}`)
    .join(',');
}

/** A target counts while its chain has a slot that is on and it is not bypassed; the lead's
 * chain only while the corrected lead is heard. */
export function activeChainTargets(mix: MixState, correctedSelected: boolean): string[] {
  return chainTargets(mix).filter(
    (target) =>
      chainHasActiveSlot(chainForTarget(mix, target)) &&
      mix.chainBypassed?.[target] !== true &&
      (target !== 'vocal' || correctedSelected),
  );
}

/** The name a track's own chain goes by: its harmony voice's or its singer's. */
const trackName = (mix: MixWithSingers, target: string): string | undefined => {
  const voice = harmonyOfTarget(target);
  if (voice !== undefined) return mix.harmonies?.find((h) => h.id === voice)?.name;
  const singer = singerOfTarget(target);
  return singer !== undefined ? mix.vocals?.find((track) => track.id === singer)?.name : undefined;
};

/** A failure's own message, else the general one. */
export const failureText = (failure: unknown): string => {
  const message = (failure as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : CHAIN_LOAD_FAILED;
};

/**
 * A keyer of the state a sync follows: the chain text and the bypass text. The chain text is
 * rebuilt only when a chain, the harmonies or the markers change.
 */
export function chainSyncKeyer(): (mix: MixState, markers: readonly SongMarker[]) => string {
  let was: { mix: MixState; markers: readonly SongMarker[]; text: string } | null = null;
  return (mix, markers) => {
    const same =
      was !== null &&
      was.markers === markers &&
      was.mix.chain === mix.chain &&
      was.mix.instrumentalChain === mix.instrumentalChain &&
      was.mix.masterChain === mix.masterChain &&
      was.mix.harmonyChain === mix.harmonyChain &&
      was.mix.vocalChains === mix.vocalChains &&
      was.mix.harmonies === mix.harmonies;
    const text = same && was ? was.text : chainText(mix, markers);
    if (!same) was = { mix, markers, text };
    return `${text}\n${bypassText(mix)}`;
  };
}

/** Syncs every target at once; answers the first failure's text, or null when all held. */
export async function syncChains(host: ChainHost, mix: MixWithSingers, markers: readonly SongMarker[]): Promise<string | null> {
  const targets = chainTargets(mix);
  host.retainChains(targets);
  const outcomes = await Promise.allSettled(
    targets.map((target) =>
      host.syncChain(target, chainForTarget(mix, target), mix.chainBypassed?.[target] !== true, { markers }, trackName(mix, target)),
    ),
  );
  const failed = outcomes.find((outcome): outcome is PromiseRejectedResult => outcome.status === 'rejected');
  return failed ? failureText(failed.reason) : null;
}

// The frame's side of the chain editor: chain edits and comparison switches stored in the mix,
// the plugin windows open now, and the reload of every chain that has plugins.
import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { normalizeError } from '../backend/client';
import { withPluginStates } from '../domain/chainCheck';
import { chainForTarget, chainTargets, setChainForTarget } from '../domain/chainTargets';
import type { MixState } from '../domain/mixState';
import { allSlots, emptyChain, type PluginChain } from '../domain/pluginChain';
import type { PlaybackEngine } from './usePlaybackEngine';

type ChainPlayer = Pick<PlaybackEngine, 'editChainSlot' | 'reloadChain' | 'setPluginError'>;

export interface ChainView {
  onChange: (target: string, update: (chain: PluginChain) => PluginChain) => void;
  onBypassed: (target: string, bypassed: boolean) => void;
  editing: ReadonlySet<string>;
  onOpenEditor: (target: string, slotId: string) => void;
  onReload: () => void;
}

export function useChainView(mix: MixState, setMix: Dispatch<SetStateAction<MixState>>, player: ChainPlayer): ChainView {
  const [editing, setEditing] = useState<ReadonlySet<string>>(() => new Set());
  const open = useRef(new Set<string>());
  const latestMix = useRef(mix);
  latestMix.current = mix;

  const onChange = useCallback(
    (target: string, update: (chain: PluginChain) => PluginChain) =>
      setMix((m) => setChainForTarget(m, target, update(chainForTarget(m, target) ?? emptyChain()))),
    [setMix],
  );
  const onBypassed = useCallback(
    (target: string, bypassed: boolean) => setMix((m) => ({ ...m, chainBypassed: { ...m.chainBypassed, [target]: bypassed } })),
    [setMix],
  );

  const { editChainSlot, reloadChain, setPluginError } = player;
  const onOpenEditor = useCallback(
    (target: string, slotId: string) => {
      const key = `${target}:${slotId}`;
      if (open.current.has(key)) return;
      const mark = (on: boolean) => {
        if (on) open.current.add(key);
        else open.current.delete(key);
        setEditing(new Set(open.current));
      };
      mark(true);
      setPluginError(null);
      editChainSlot(target, slotId).then(
        (state) =>
          setMix((m) => {
            const chain = chainForTarget(m, target);
            return chain ? setChainForTarget(m, target, withPluginStates(chain, { [slotId]: state })) : m;
          }),
        (failure: unknown) => setPluginError(normalizeError(failure, 'vst3').message),
      ).finally(() => mark(false));
    },
    [editChainSlot, setMix, setPluginError],
  );

  const onReload = useCallback(() => {
    const m = latestMix.current;
    for (const target of chainTargets(m)) {
      const chain = chainForTarget(m, target);
      if (chain && allSlots(chain).length > 0) void reloadChain(target);
    }
  }, [reloadChain]);

  return { onChange, onBypassed, editing, onOpenEditor, onReload };
}

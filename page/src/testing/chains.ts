// Plugin chains for tests: slots and lanes with plain defaults, patched per case.
import { emptyChain, type ChainLane, type ChainSlot, type PluginChain } from '../domain/pluginChain';

export const slot = (id: string, patch: Partial<ChainSlot> = {}): ChainSlot => ({
  id,
  plugin: { classId: `class-${id}`, name: `Plugin ${id}`, vendor: 'Maker', category: 'tone' },
  bypass: false,
  mix: 1,
  outputDb: 0,
  ...patch,
});

export const lane = (id: string, patch: Partial<ChainLane> = {}): ChainLane => ({
  id,
  name: `Lane ${id}`,
  color: 'blue',
  sendDb: 0,
  returnDb: 0,
  mute: false,
  solo: false,
  slots: [],
  ...patch,
});

export const chain = (patch: Partial<PluginChain> = {}): PluginChain => ({ ...emptyChain(), ...patch });

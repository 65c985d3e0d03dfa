// The parallel lanes the editor adds in one click, and the chain model's limits that every
// edit keeps: a chain over them would make its whole session refuse to open.
import type { ChainCategory, ChainLane, ChainPlugin, LaneColour, PluginChain } from '../domain/pluginChain';
import { allSlots } from '../domain/pluginChain';
import { MAX_LANES, MAX_SLOTS } from '../domain/chainCheck';

export type LanePresetId = 'reverb' | 'delay' | 'parallel' | 'doubler';

export interface LanePreset {
  id: LanePresetId;
  name: string;
  color: LaneColour;
  category: ChainCategory;
  pattern: RegExp;
  sendDb: number;
  returnDb: number;
}

export const lanePresets: readonly LanePreset[] = [
  { id: 'reverb', name: 'Reverb', color: 'violet', category: 'space', pattern: /reverb|verb\b/i, sendDb: -10, returnDb: -6 },
  { id: 'delay', name: 'Delay', color: 'pink', category: 'space', pattern: /delay|echo/i, sendDb: -12, returnDb: -8 },
  { id: 'parallel', name: 'Parallel compression', color: 'coral', category: 'dynamics', pattern: /compress/i, sendDb: 0, returnDb: -12 },
  { id: 'doubler', name: 'Doubler', color: 'blue', category: 'space', pattern: /dimension|doubler|chorus|voices/i, sendDb: -6, returnDb: -10 },
];

/** The preset's name, or the first of "Reverb 2", "Reverb 3" … that no lane has. */
export function presetLaneName(lanes: readonly ChainLane[], name: string): string {
  const taken = new Set(lanes.map((l) => l.name));
  if (!taken.has(name)) return name;
  let n = 2;
  while (taken.has(`${name} ${n}`)) n += 1;
  return `${name} ${n}`;
}

/** The first listed plugin of the preset's category whose name fits, in the catalog's order. */
export const presetPlugin = (plugins: readonly ChainPlugin[], preset: LanePreset): ChainPlugin | undefined =>
  plugins.find((p) => p.category === preset.category && preset.pattern.test(p.name));

export const canAddLane = (chain: PluginChain): boolean => chain.lanes.length < MAX_LANES;
export const canAddSlot = (chain: PluginChain): boolean => allSlots(chain).length < MAX_SLOTS;

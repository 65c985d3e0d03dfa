// The chain editor's pure side: the tracks it is handed, which one it shows, the toolbar's
// readouts and tab counts, the new slots and preset lanes it builds, and the sidechain facts
// of a slot.
import type { ChainReport } from '../audio/chainRunner';
import { fixedChainTargets, harmonyOfTarget, sidechainSelectable, sidechainSourceFor, singerOfTarget } from '../domain/chainTargets';
import {
  allSlots,
  chainLatency,
  newChainId,
  pathAudible,
  type ChainLane,
  type ChainPlugin,
  type ChainPosition,
  type ChainSlot,
  type LaneColour,
  type PluginChain,
} from '../domain/pluginChain';
import type { ChainSelection } from './chainLayout';
import { latencyMs } from './chainLooks';
import { canAddSlot, presetLaneName, presetPlugin, type LanePreset } from './lanePresets';
import type { SidechainFacts } from './SlotInspector';
import type { TerminalText } from './ChainTerminal';

export interface ChainTrack {
  id: string;
  label: string;
  color: LaneColour | 'main';
  chain: PluginChain;
  report: ChainReport | null;
  bypassed: boolean;
  flowing: boolean;
  source: TerminalText;
  output: TerminalText;
}

export const DEFAULT_RATE = 48_000;
export const zoomLevels = [0.6, 0.8, 1] as const;

/** The track of that id; a vanished voice falls back to the bus, anything else to the lead. */
export function shownTrack(tracks: readonly ChainTrack[], id: string): ChainTrack | undefined {
  const byId = (wanted: string) => tracks.find((t) => t.id === wanted);
  return byId(id) ?? byId(harmonyOfTarget(id) !== undefined ? 'harmonies' : 'vocal') ?? tracks[0];
}

/** The family a track belongs to in the main tabs: singers are vocals, voices are harmonies. */
export function mainTab(id: string): string {
  if (singerOfTarget(id) !== undefined) return 'vocal';
  if (harmonyOfTarget(id) !== undefined) return 'harmonies';
  return id;
}

export function tabCount(tracks: readonly ChainTrack[], id: string): number {
  const count = (t: ChainTrack) => allSlots(t.chain).length;
  const own = tracks.find((t) => t.id === id);
  const members = id === 'vocal' || id === 'harmonies' ? tracks.filter((t) => t.id !== id && mainTab(t.id) === id) : [];
  return (own ? count(own) : 0) + members.reduce((n, t) => n + count(t), 0);
}

export const fixedTracks = (tracks: readonly ChainTrack[]): ChainTrack[] =>
  fixedChainTargets.flatMap((id) => tracks.filter((t) => t.id === id));

export function lanesReadout(chain: PluginChain): string {
  if (chain.lanes.length === 0) return 'none';
  const heard = chain.lanes.filter((l) => pathAudible(chain, l.id)).length;
  return `${heard}/${chain.lanes.length} on`;
}

export function latencyReadout(chain: PluginChain, report: ChainReport | null): string {
  if (allSlots(chain).length === 0) return '—';
  if (!report) return 'loading…';
  return `${latencyMs(chainLatency(chain, report.slots), report.sampleRate || DEFAULT_RATE)} ms`;
}

export function compareTitle(track: ChainTrack): string {
  if (track.id === 'harmonies') return 'Compare the harmonies with and without the bus chain';
  if (harmonyOfTarget(track.id) !== undefined) return `Compare ${track.label} with and without its chain`;
  return `Compare the ${track.label.toLowerCase()} with and without its chain`;
}

export const newSlot = (plugin: ChainPlugin): ChainSlot => ({ id: newChainId('s'), plugin, bypass: false, mix: 1, outputDb: 0 });

/** Where a pick goes: the chosen "+", else the end of the main chain. */
export const pickPosition = (chain: PluginChain, selection: ChainSelection): ChainPosition =>
  selection?.kind === 'insert' ? selection.target : { sequence: { kind: 'pre' }, index: chain.pre.length };

/** The preset's lane with its first fitting plugin; none once the chain holds its most plugins. */
export function presetLane(chain: PluginChain, preset: LanePreset, plugins: readonly ChainPlugin[], id: string): ChainLane {
  const plugin = canAddSlot(chain) ? presetPlugin(plugins, preset) : undefined;
  return {
    id,
    name: presetLaneName(chain.lanes, preset.name),
    color: preset.color,
    sendDb: preset.sendDb,
    returnDb: preset.returnDb,
    mute: false,
    solo: false,
    slots: plugin ? [newSlot(plugin)] : [],
  };
}


/** What the slot inspector's sidechain part needs of the shown target and its report. */
export function sidechainFacts(
  target: string,
  chain: PluginChain,
  report: ChainReport | null,
  slot: ChainSlot,
  onSource: (key: 'vocal' | 'instrumental') => void,
): SidechainFacts {
  // As if the selected slot used its sidechain, so the switch names its key before it is on.
  const keyed = { ...chain, pre: [...chain.pre, { ...slot, sidechain: true }] };
  const source = sidechainSourceFor(keyed, target) ?? 'vocal';
  const others = target === 'harmonies' || singerOfTarget(target) !== undefined || harmonyOfTarget(target) !== undefined;
  const selectable = sidechainSelectable(target);
  return {
    available: report?.sidechain?.[slot.id],
    source,
    sourceName: others && source === 'vocal' ? 'lead vocal' : undefined,
    onSource: selectable ? onSource : undefined,
    choices: selectable && target !== 'master' ? { vocal: 'Lead vocal', instrumental: 'Instrumental' } : undefined,
  };
}

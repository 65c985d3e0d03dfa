// What the drawing of a chain derives from the chain itself: whether an element is heard,
// which colour it takes, and the short texts of cards and pills.
import { formatDb } from '../domain/chainLabels';
import { pathAudible, type ChainSlot, type LaneColour, type PluginChain } from '../domain/pluginChain';
import type { CardPlace, Wire } from './chainLayout';

export type ColourKey = LaneColour | 'main';

/** The main row's wires never dim: muting every parallel path still leaves the serial ones. */
export function wireHeard(chain: PluginChain, wire: Wire): boolean {
  if (wire.laneId !== null) return pathAudible(chain, wire.laneId);
  if (wire.key.startsWith('pre-') || wire.key.startsWith('post-')) return true;
  return pathAudible(chain);
}

export function cardHeard(chain: PluginChain, card: CardPlace): boolean {
  if (card.sequence.kind === 'pre' || card.sequence.kind === 'post') return true;
  return pathAudible(chain, card.laneId ?? undefined);
}

/** The dry path (null) or a lane. */
export const rowHeard = (chain: PluginChain, laneId: string | null): boolean => pathAudible(chain, laneId ?? undefined);

export function colourKey(chain: PluginChain, laneId: string | null): ColourKey {
  if (laneId === null) return 'main';
  return chain.lanes.find((l) => l.id === laneId)?.color ?? 'slate';
}

/** Milliseconds with one decimal. */
export const latencyMs = (frames: number, sampleRate: number): string => ((frames / sampleRate) * 1000).toFixed(1);

/** A card's latency badge: none below 0.05 ms, since "0.0 ms" would tell nothing. */
export function latencyBadge(frames: number | undefined, sampleRate: number): string | null {
  if (frames === undefined || (frames / sampleRate) * 1000 < 0.05) return null;
  return `${latencyMs(frames, sampleRate)} ms`;
}

export function presetLine(slot: ChainSlot): string {
  const parts: string[] = [];
  if (slot.preset) parts.push(slot.preset);
  if (slot.mix < 1) parts.push(`${Math.round(slot.mix * 100)}% wet`);
  if (slot.outputDb !== 0) parts.push(formatDb(slot.outputDb));
  return parts.join(' · ');
}

/** "−6 dB" as the pills write it: the value, then a small unit. */
export const dbValue = (db: number): string => formatDb(db).replace(/ dB$/, '');

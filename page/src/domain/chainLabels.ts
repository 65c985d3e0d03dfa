// The texts the chain editor shows for positions, levels and slots.
import { sequenceSlots, type ChainPosition, type ChainSequence, type ChainSlot, type PluginChain } from './pluginChain';

const MINUS = '\u2212';

export function sequenceLabel(chain: PluginChain, sequence: ChainSequence): string {
  switch (sequence.kind) {
    case 'pre':
      return chain.lanes.length > 0 ? 'Before the split' : 'Main chain';
    case 'post':
      return 'After the merge';
    case 'dry':
      return 'Dry signal';
    case 'lane':
      return chain.lanes.find((l) => l.id === sequence.laneId)?.name ?? 'Parallel lane';
  }
}

export function positionLabel(chain: PluginChain, position: ChainPosition): string {
  const label = sequenceLabel(chain, position.sequence);
  const slots = sequenceSlots(chain, position.sequence);
  const before = position.index > 0 ? slots[position.index - 1] : undefined;
  if (before) return `${label} · after ${before.plugin.name}`;
  if (slots.length === 0) return `${label} · first plugin`;
  return `${label} · before ${slots[0].plugin.name}`;
}

export const samePosition = (a: ChainPosition, b: ChainPosition): boolean =>
  a.index === b.index &&
  a.sequence.kind === b.sequence.kind &&
  (a.sequence.kind !== 'lane' || (b.sequence.kind === 'lane' && a.sequence.laneId === b.sequence.laneId));

/** −6 dB, +3.3 dB, 0 dB, −∞ dB: a tenth of a dB, halves upward, the true minus sign. */
export function formatDb(db: number): string {
  if (!Number.isFinite(db)) return `${MINUS}∞ dB`;
  const tenths = Math.floor(db * 10 + 0.5);
  if (tenths === 0) return '0 dB';
  const magnitude = Math.abs(tenths) / 10;
  const text = Number.isInteger(magnitude) ? String(magnitude) : magnitude.toFixed(1);
  return `${tenths < 0 ? MINUS : '+'}${text} dB`;
}

export function slotSummary(slot: ChainSlot): string {
  const parts = [slot.plugin.vendor || 'VST3'];
  if (slot.mix < 1) parts.push(`${Math.round(slot.mix * 100)}% wet`);
  if (slot.outputDb !== 0) parts.push(formatDb(slot.outputDb));
  return parts.join(' · ');
}

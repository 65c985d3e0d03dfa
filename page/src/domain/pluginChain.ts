// A track's plugin chain as the session stores it: serial slots before a split, a dry path
// and up to 16 parallel lanes, serial slots after the merge. Every operation returns a new
// chain and shares what it did not change.

export const chainCategories = ['tone', 'dynamics', 'space', 'repair', 'voice', 'suite', 'utility'] as const;
export type ChainCategory = (typeof chainCategories)[number];
export const categoryLabels: Record<ChainCategory, string> = {
  tone: 'Tone',
  dynamics: 'Dynamics',
  space: 'Space',
  repair: 'Repair',
  voice: 'Voice',
  suite: 'Suite',
  utility: 'Utility',
};
export const laneColours = ['violet', 'pink', 'coral', 'blue', 'green', 'slate'] as const;
export type LaneColour = (typeof laneColours)[number];
export type SidechainSource = 'vocal' | 'instrumental';

export interface ChainPlugin {
  classId: string;
  name: string;
  vendor: string;
  category: ChainCategory;
}

export interface ChainSlot {
  id: string;
  plugin: ChainPlugin;
  bypass: boolean;
  mix: number;
  outputDb: number;
  state?: string;
  preset?: string;
  sidechain?: boolean;
}

export interface LaneSections {
  on: boolean;
  target: 'send' | 'return';
  levels: { markerId: string; db: number }[];
}

export interface ChainLane {
  id: string;
  name: string;
  color: LaneColour;
  sendDb: number;
  returnDb: number;
  mute: boolean;
  solo: boolean;
  slots: ChainSlot[];
  sections?: LaneSections;
}

export interface PluginChain {
  pre: ChainSlot[];
  dry: { levelDb: number; mute: boolean; slots: ChainSlot[] };
  lanes: ChainLane[];
  post: ChainSlot[];
  sidechainSource?: SidechainSource;
}

export type ChainSequence = { kind: 'pre' | 'dry' | 'post' } | { kind: 'lane'; laneId: string };
export interface ChainPosition {
  sequence: ChainSequence;
  index: number;
}

const NO_SLOTS: ChainSlot[] = [];

export const emptyChain = (): PluginChain => ({ pre: [], dry: { levelDb: 0, mute: false, slots: [] }, lanes: [], post: [] });

export function sequenceSlots(chain: PluginChain, sequence: ChainSequence): ChainSlot[] {
  switch (sequence.kind) {
    case 'pre':
      return chain.pre;
    case 'post':
      return chain.post;
    case 'dry':
      return chain.dry.slots;
    case 'lane':
      return chain.lanes.find((l) => l.id === sequence.laneId)?.slots ?? NO_SLOTS;
  }
}

export function mapSequence(chain: PluginChain, sequence: ChainSequence, change: (slots: ChainSlot[]) => ChainSlot[]): PluginChain {
  switch (sequence.kind) {
    case 'pre':
      return { ...chain, pre: change(chain.pre) };
    case 'post':
      return { ...chain, post: change(chain.post) };
    case 'dry':
      return { ...chain, dry: { ...chain.dry, slots: change(chain.dry.slots) } };
    case 'lane':
      if (!chain.lanes.some((l) => l.id === sequence.laneId)) return chain;
      return { ...chain, lanes: chain.lanes.map((l) => (l.id === sequence.laneId ? { ...l, slots: change(l.slots) } : l)) };
  }
}

export function insertSlot(chain: PluginChain, position: ChainPosition, slot: ChainSlot): PluginChain {
  return mapSequence(chain, position.sequence, (slots) => {
    const at = Math.min(Math.max(0, position.index), slots.length);
    return [...slots.slice(0, at), slot, ...slots.slice(at)];
  });
}

/** Every sequence of the chain in search order: pre, dry, each lane, post. */
function sequences(chain: PluginChain): ChainSequence[] {
  return [{ kind: 'pre' }, { kind: 'dry' }, ...chain.lanes.map((l) => ({ kind: 'lane' as const, laneId: l.id })), { kind: 'post' }];
}

export function findSlot(chain: PluginChain, slotId: string): { sequence: ChainSequence; index: number; slot: ChainSlot } | undefined {
  for (const sequence of sequences(chain)) {
    const slots = sequenceSlots(chain, sequence);
    const index = slots.findIndex((s) => s.id === slotId);
    if (index >= 0) return { sequence, index, slot: slots[index] };
  }
  return undefined;
}

export function updateSlot(chain: PluginChain, slotId: string, patch: Partial<ChainSlot>): PluginChain {
  const found = findSlot(chain, slotId);
  if (!found) return chain;
  return mapSequence(chain, found.sequence, (slots) => slots.map((s, i) => (i === found.index ? { ...s, ...patch } : s)));
}

export function removeSlot(chain: PluginChain, slotId: string): PluginChain {
  const found = findSlot(chain, slotId);
  if (!found) return chain;
  return mapSequence(chain, found.sequence, (slots) => slots.filter((_, i) => i !== found.index));
}

export function updateLane(chain: PluginChain, laneId: string, patch: Partial<ChainLane>): PluginChain {
  if (!chain.lanes.some((l) => l.id === laneId)) return chain;
  return { ...chain, lanes: chain.lanes.map((l) => (l.id === laneId ? { ...l, ...patch } : l)) };
}

export const appendLane = (chain: PluginChain, lane: ChainLane): PluginChain => ({ ...chain, lanes: [...chain.lanes, lane] });

/** Drops a lane; the last one's removal makes the chain serial again (pre, dry, post). */
export function removeLane(chain: PluginChain, laneId: string): PluginChain {
  if (!chain.lanes.some((l) => l.id === laneId)) return chain;
  const lanes = chain.lanes.filter((l) => l.id !== laneId);
  if (lanes.length > 0) return { ...chain, lanes };
  return {
    ...chain,
    pre: [...chain.pre, ...chain.dry.slots, ...chain.post],
    dry: { ...chain.dry, slots: [] },
    lanes,
    post: [],
  };
}

export function setSectionLevel(sections: LaneSections, markerId: string, db: number | undefined): LaneSections {
  const levels = sections.levels.filter((l) => l.markerId !== markerId);
  return { ...sections, levels: db === undefined ? levels : [...levels, { markerId, db }] };
}

export const allSlots = (chain: PluginChain): ChainSlot[] => [
  ...chain.pre,
  ...chain.dry.slots,
  ...chain.lanes.flatMap((l) => l.slots),
  ...chain.post,
];

export const chainHasActiveSlot = (chain: PluginChain | undefined): boolean =>
  chain !== undefined && allSlots(chain).some((s) => !s.bypass);

/** Lane audible (or the dry path, without a lane id): not muted, and no other lane soloed. */
export function pathAudible(chain: PluginChain, laneId?: string): boolean {
  const soloed = chain.lanes.some((l) => l.solo);
  if (laneId === undefined) return !chain.dry.mute && !soloed;
  const lane = chain.lanes.find((l) => l.id === laneId);
  return lane !== undefined && !lane.mute && (!soloed || lane.solo);
}

export function chainLatency(chain: PluginChain, latencies: Record<string, number>): number {
  const sum = (slots: ChainSlot[]) => slots.reduce((total, s) => total + (latencies[s.id] ?? 0), 0);
  const parallel = Math.max(sum(chain.dry.slots), ...chain.lanes.map((l) => sum(l.slots)));
  return sum(chain.pre) + parallel + sum(chain.post);
}

/** Linear level: −60 dB and below is silence. */
export const dbToGain = (db: number): number => (db <= -60 ? 0 : 10 ** (db / 20));

/** The new id: the prefix, up to eight random base-36 characters, the time's last four. */
export function newChainId(prefix: string): string {
  return prefix + Math.random().toString(36).slice(2, 10) + Date.now().toString(36).slice(-4);
}

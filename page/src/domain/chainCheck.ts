// What a saved chain must be to open again, and the chains made from older sessions.
import { chainCategories, laneColours, type ChainSlot, type LaneSections, type PluginChain } from './pluginChain';

export const MAX_PLUGIN_STATE_CHARS = 4_194_304;
export const MAX_SLOTS = 48;
export const MAX_LANES = 16;
const MAX_SECTION_LEVELS = 512;
const MAX_CLASS_ID = 64;
const MAX_TEXT = 200;
export const MAX_LANE_NAME = 80;
const ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown, max: number, min = 0): v is string => typeof v === 'string' && v.length >= min && v.length <= max;
const within = (v: unknown, low: number, high: number) => typeof v === 'number' && Number.isFinite(v) && v >= low && v <= high;
const isLevelDb = (v: unknown) => within(v, -120, 12);

/** A JSON object text of a plugin's state with its class, component and controller. */
export function isPluginState(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > MAX_PLUGIN_STATE_CHARS) return false;
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return false;
  }
  return isObject(parsed) && typeof parsed.classId === 'string' && typeof parsed.component === 'string' && typeof parsed.controller === 'string';
}

export function isValidLaneSections(value: unknown): value is LaneSections {
  if (!isObject(value) || typeof value.on !== 'boolean' || (value.target !== 'send' && value.target !== 'return')) return false;
  if (!Array.isArray(value.levels) || value.levels.length > MAX_SECTION_LEVELS) return false;
  const seen = new Set<string>();
  return value.levels.every((entry) => {
    if (!isObject(entry) || !isText(entry.markerId, MAX_TEXT, 1) || seen.has(entry.markerId) || !isLevelDb(entry.db)) return false;
    seen.add(entry.markerId);
    return true;
  });
}

function validSlots(slots: unknown, ids: Set<string>): boolean {
  return (
    Array.isArray(slots) &&
    slots.every((slot) => {
      if (!isObject(slot) || typeof slot.id !== 'string' || !ID_PATTERN.test(slot.id) || ids.has(slot.id)) return false;
      ids.add(slot.id);
      const p = slot.plugin;
      return (
        isObject(p) &&
        isText(p.classId, MAX_CLASS_ID, 1) &&
        isText(p.name, MAX_TEXT) &&
        isText(p.vendor, MAX_TEXT) &&
        (chainCategories as readonly unknown[]).includes(p.category) &&
        typeof slot.bypass === 'boolean' &&
        within(slot.mix, 0, 1) &&
        within(slot.outputDb, -60, 24) &&
        (slot.state === undefined || isPluginState(slot.state)) &&
        (slot.preset === undefined || isText(slot.preset, MAX_TEXT)) &&
        (slot.sidechain === undefined || typeof slot.sidechain === 'boolean')
      );
    })
  );
}

export function isValidChain(value: unknown): value is PluginChain {
  if (!isObject(value) || !isObject(value.dry) || !Array.isArray(value.pre) || !Array.isArray(value.post)) return false;
  if (!Array.isArray(value.lanes) || value.lanes.length > MAX_LANES) return false;
  const { dry, lanes } = value as { dry: Loose; lanes: unknown[] };
  if (!isLevelDb(dry.levelDb) || typeof dry.mute !== 'boolean') return false;
  if (value.sidechainSource !== undefined && value.sidechainSource !== 'vocal' && value.sidechainSource !== 'instrumental') return false;
  const slotIds = new Set<string>();
  if (!validSlots(value.pre, slotIds) || !validSlots(dry.slots, slotIds)) return false;
  const laneIds = new Set<string>();
  const lanesValid = lanes.every((lane) => {
    if (!isObject(lane) || typeof lane.id !== 'string' || !ID_PATTERN.test(lane.id) || lane.id === 'dry' || laneIds.has(lane.id)) return false;
    laneIds.add(lane.id);
    return (
      isText(lane.name, MAX_LANE_NAME) &&
      (laneColours as readonly unknown[]).includes(lane.color) &&
      isLevelDb(lane.sendDb) &&
      isLevelDb(lane.returnDb) &&
      typeof lane.mute === 'boolean' &&
      typeof lane.solo === 'boolean' &&
      validSlots(lane.slots, slotIds) &&
      (lane.sections === undefined || isValidLaneSections(lane.sections))
    );
  });
  return lanesValid && validSlots(value.post, slotIds) && slotIds.size <= MAX_SLOTS;
}

/** Merges the live plugins' states into the slots; unusable texts are ignored. */
export function withPluginStates(chain: PluginChain, states: Record<string, string>): PluginChain {
  const merge = (slots: ChainSlot[]) =>
    slots.some((s) => isPluginState(states[s.id])) ? slots.map((s) => (isPluginState(states[s.id]) ? { ...s, state: states[s.id] } : s)) : slots;
  const lanes = chain.lanes.map((l) => {
    const slots = merge(l.slots);
    return slots === l.slots ? l : { ...l, slots };
  });
  const dry = merge(chain.dry.slots);
  return {
    ...chain,
    pre: merge(chain.pre),
    dry: dry === chain.dry.slots ? chain.dry : { ...chain.dry, slots: dry },
    lanes: lanes.some((l, i) => l !== chain.lanes[i]) ? lanes : chain.lanes,
    post: merge(chain.post),
  };
}

/** The vocal chain of a session saved before chains: its one plugin in the main chain.
 * A state without a usable class id gives no chain, since no plugin could load from it and
 * the session would save a chain that never opens again. */
export function migrateLegacyPlugin(legacy: { bypass: boolean; state: string }): PluginChain | undefined {
  let classId: unknown = '';
  try {
    const parsed: unknown = JSON.parse(legacy.state);
    if (isObject(parsed)) classId = parsed.classId;
  } catch {
    return undefined;
  }
  if (!isText(classId, MAX_CLASS_ID, 1)) return undefined;
  const slot: ChainSlot = {
    id: 'nectar',
    plugin: { classId, name: 'Nectar 4', vendor: 'iZotope', category: 'suite' },
    bypass: legacy.bypass,
    mix: 1,
    outputDb: 0,
    state: legacy.state,
  };
  return { pre: [slot], dry: { levelDb: 0, mute: false, slots: [] }, lanes: [], post: [] };
}

/** The harmony bus's first chain: a copy of the vocal chain, keyed as the vocal chain was. */
export function harmonyBusChainFrom(vocal: PluginChain | undefined): PluginChain | undefined {
  if (!vocal) return undefined;
  const copy = structuredClone(vocal);
  const keyed = [...copy.pre, ...copy.dry.slots, ...copy.lanes.flatMap((l) => l.slots), ...copy.post].some((s) => s.sidechain === true);
  return keyed ? { ...copy, sidechainSource: 'instrumental' } : copy;
}

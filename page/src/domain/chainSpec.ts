// The chain as the core's plugin host takes it: levels linear, mute and solo folded into
// gains, and nothing the host does not need (names, colours, presets, flags).
import type { ChainSpec, SectionSpec, SlotSpec } from './audio';
import { dbToGain, pathAudible, type ChainLane, type ChainSlot, type PluginChain } from './pluginChain';

const MAX_SECTION_POINTS = 512;

type LaneSpec = ChainSpec['lanes'][number];

export interface SectionContext {
  markers: readonly { id: string; seconds: number }[];
  originSeconds?: number;
}

export function laneSectionSpec(chain: PluginChain, lane: ChainLane, context?: SectionContext): SectionSpec | undefined {
  const sections = lane.sections;
  if (!context || !sections || !sections.on || sections.levels.length === 0) return undefined;
  const markers = context.markers
    .filter((m) => Number.isFinite(m.seconds))
    .sort((a, b) => a.seconds - b.seconds)
    .slice(0, MAX_SECTION_POINTS);
  const levels = new Map(sections.levels.map((l) => [l.markerId, l.db]));
  if (!markers.some((m) => levels.has(m.id))) return undefined;
  const base = sections.target === 'send' ? lane.sendDb : lane.returnDb;
  const audible = sections.target === 'send' || pathAudible(chain, lane.id);
  const origin = context.originSeconds ?? 0;
  return {
    target: sections.target,
    points: markers.map((m) => [m.seconds - origin, audible ? dbToGain(levels.get(m.id) ?? base) : 0]),
  };
}

export function toChainSpec(
  chain: PluginChain,
  sendState: (slot: ChainSlot) => boolean = () => true,
  context?: SectionContext,
): ChainSpec {
  const slots = (list: ChainSlot[]): SlotSpec[] =>
    list.map((s) => ({
      id: s.id,
      classId: s.plugin.classId,
      bypass: s.bypass,
      mix: s.mix,
      gain: dbToGain(s.outputDb),
      state: s.state !== undefined && sendState(s) ? s.state : null,
      sidechain: s.sidechain === true,
    }));
  return {
    pre: slots(chain.pre),
    dry: { gain: pathAudible(chain) ? dbToGain(chain.dry.levelDb) : 0, slots: slots(chain.dry.slots) },
    lanes: chain.lanes.map((lane) => {
      const spec: LaneSpec = {
        id: lane.id,
        send: dbToGain(lane.sendDb),
        gain: pathAudible(chain, lane.id) ? dbToGain(lane.returnDb) : 0,
        slots: slots(lane.slots),
      };
      const sections = laneSectionSpec(chain, lane, context);
      if (sections) spec.sections = sections;
      return spec;
    }),
    post: slots(chain.post),
  };
}

/** Equal keys need no change of a running stream: plugin states never count. */
export const chainSpecKey = (chain: PluginChain, context?: SectionContext): string =>
  JSON.stringify(toChainSpec(chain, () => false, context));

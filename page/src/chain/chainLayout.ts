// Where everything of one chain's drawing goes: the input and output boxes, the cards of each
// sequence, the split and merge nodes, the rows of the dry path and the lanes with their level
// pills, a "+" at every place a plugin can go, the wires and the add-lane area. Pure: the
// canvas and the overview draw what this returns.
import type { ChainPosition, ChainSequence, ChainSlot, PluginChain } from '../domain/pluginChain';

export interface LayoutConstants {
  pad: number;
  cardW: number;
  cardH: number;
  terminalW: number;
  gap: number;
  addLaneH: number;
  addLaneMinW: number;
  node: number;
  curve: number;
  pill: number;
  label: number;
  rowGap: number;
}

export const defaultLayout: LayoutConstants = {
  pad: 24,
  cardW: 184,
  cardH: 100,
  terminalW: 140,
  gap: 44,
  addLaneH: 48,
  addLaneMinW: 600,
  node: 34,
  curve: 56,
  pill: 96,
  label: 28,
  rowGap: 24,
};

// A pill sits 4 px inside its 96 px column; 26 px is its height.
const PILL_INSET = 4;
const PILL_H = 26;
const LABEL_MARGIN = 6;

export type ChainSelection =
  | null
  | { kind: 'slot'; id: string }
  | { kind: 'lane'; id: string | null }
  | { kind: 'insert'; target: ChainPosition };

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface Point {
  x: number;
  y: number;
}

export interface CardPlace extends Box {
  slotId: string;
  sequence: ChainSequence;
  index: number;
  laneId: string | null;
}
export interface InsertPlace extends Point {
  key: string;
  target: ChainPosition;
  laneId: string | null;
}
export interface Wire {
  key: string;
  d: string;
  /** null on the main row (pre and post sequences) and on the dry path. */
  laneId: string | null;
  dashed?: boolean;
}
export interface PillPlace extends Box {
  key: string;
  laneId: string | null;
  role: 'send' | 'return';
}
export interface RowPlace {
  laneId: string | null;
  y: number;
  labelBox: Box;
  ghost: Box | null;
}

export interface ChainGeometry {
  width: number;
  height: number;
  rowY: number;
  source: Box;
  output: Box;
  split: Point | null;
  merge: Point | null;
  cards: CardPlace[];
  inserts: InsertPlace[];
  wires: Wire[];
  pills: PillPlace[];
  lanes: RowPlace[];
  addLane: Box;
}

/** A number in its shortest decimal form: 22, 22.5, never 22.0. */
const num = (n: number): string => String(Object.is(n, -0) ? 0 : n);

export const straightWire = (x1: number, y: number, x2: number): string => `M${num(x1)} ${num(y)}H${num(x2)}`;

/** Horizontal, a rounded corner, vertical at xm, a second corner, horizontal. */
export function elbowWire(x1: number, y1: number, x2: number, y2: number, xm: number): string {
  if (y1 === y2) return straightWire(x1, y1, x2);
  const s = y2 > y1 ? 1 : -1;
  const r = Math.min(14, Math.abs(y2 - y1) / 2, Math.abs(xm - x1), Math.abs(x2 - xm));
  return (
    `M${num(x1)} ${num(y1)}H${num(xm - r)}Q${num(xm)} ${num(y1)} ${num(xm)} ${num(y1 + s * r)}` +
    `V${num(y2 - s * r)}Q${num(xm)} ${num(y2)} ${num(xm + r)} ${num(y2)}H${num(x2)}`
  );
}

export function ChainLayout(chain: PluginChain, c: LayoutConstants = defaultLayout): ChainGeometry {
  const rowY = c.pad + c.label + c.cardH / 2;
  const pitch = c.label + c.cardH + c.rowGap;
  const box = (x: number, y: number, w: number): Box => ({ x, y: y - c.cardH / 2, w, h: c.cardH });
  const cards: CardPlace[] = [];
  const inserts: InsertPlace[] = [];
  const wires: Wire[] = [];
  const pills: PillPlace[] = [];
  const lanes: RowPlace[] = [];

  const run = (slots: ChainSlot[], start: number, y: number, prefix: string, sequence: ChainSequence, laneId: string | null): number => {
    let x = start;
    slots.forEach((slot, index) => {
      inserts.push({ key: `${prefix}-ins-${index}`, x: x + c.gap / 2, y, target: { sequence, index }, laneId });
      wires.push({ key: `${prefix}-w-${index}`, d: straightWire(x, y, x + c.gap), laneId });
      cards.push({ slotId: slot.id, sequence, index, laneId, ...box(x + c.gap, y, c.cardW) });
      x += c.gap + c.cardW;
    });
    return x;
  };

  const source = box(c.pad, rowY, c.terminalW);
  const sourceRight = source.x + source.w;
  const pre: ChainSequence = { kind: 'pre' };
  const end = run(chain.pre, sourceRight, rowY, 'pre', pre, null);
  inserts.push({ key: 'pre-ins-end', x: end + c.gap / 2, y: rowY, target: { sequence: pre, index: chain.pre.length }, laneId: null });

  if (chain.lanes.length === 0) {
    const output = box(end + c.gap, rowY, c.terminalW);
    wires.push({ key: 'pre-w-end', d: straightWire(end, rowY, output.x), laneId: null });
    const addX = sourceRight + c.gap;
    const addLane = { x: addX, y: rowY + c.cardH / 2 + c.rowGap, w: Math.max(c.addLaneMinW, output.x - (addX + c.gap)), h: c.addLaneH };
    lanes.push({ laneId: null, y: rowY, labelBox: { x: sourceRight, y: rowY - c.cardH / 2 - c.label, w: 0, h: 0 }, ghost: null });
    return finish(c, { rowY, source, output, split: null, merge: null, cards, inserts, wires, pills, lanes, addLane });
  }

  wires.push({ key: 'pre-w-end', d: straightWire(end, rowY, end + c.gap), laneId: null });
  const split = { x: end + c.gap + c.node / 2, y: rowY };
  const G = split.x + c.node / 2;
  const A = G + c.curve;
  const V = A + c.pill;
  const rows = [{ laneId: null as string | null, key: 'dry', slots: chain.dry.slots, y: rowY }].concat(
    chain.lanes.map((lane, i) => ({ laneId: lane.id, key: lane.id, slots: lane.slots, y: rowY + (i + 1) * pitch })),
  );
  const most = Math.max(1, ...rows.map((row) => row.slots.length));
  const R = V + most * (c.cardW + c.gap);
  const X = R + c.gap;
  const K = X + c.pill + c.curve;
  const merge = { x: K + c.node / 2, y: rowY };
  const pill = (key: string, laneId: string | null, role: 'send' | 'return', x: number, y: number): PillPlace => ({
    key,
    laneId,
    role,
    x: x + PILL_INSET,
    y: y - PILL_H / 2,
    w: c.pill - 2 * PILL_INSET,
    h: PILL_H,
  });

  for (const row of [...rows].reverse()) {
    const { laneId, key, y } = row;
    const sequence: ChainSequence = laneId === null ? { kind: 'dry' } : { kind: 'lane', laneId };
    wires.push({ key: `${key}-in`, d: elbowWire(G, rowY, A, y, G + c.curve / 2), laneId });
    if (laneId !== null) pills.push(pill(`${key}-send`, laneId, 'send', A, y));
    wires.push({ key: `${key}-pillrun`, d: straightWire(A, y, V), laneId });
    let D = run(row.slots, V, y, key, sequence, laneId);
    let ghost: Box | null = null;
    if (laneId !== null && row.slots.length === 0) {
      ghost = box(V + c.gap, y, c.cardW);
      inserts.push({ key: `${key}-ins-0`, x: V + c.gap / 2, y, target: { sequence, index: 0 }, laneId });
      wires.push({ key: `${key}-w-ghost`, d: straightWire(V, y, ghost.x), laneId, dashed: true });
      D = ghost.x + ghost.w;
    } else {
      inserts.push({ key: `${key}-ins-end`, x: D + c.gap / 2, y, target: { sequence, index: row.slots.length }, laneId });
    }
    const dashed = ghost !== null;
    wires.push({ key: `${key}-tail`, d: straightWire(D, y, X), laneId, ...(dashed ? { dashed } : {}) });
    pills.push(pill(`${key}-return`, laneId, 'return', X, y));
    wires.push({ key: `${key}-out`, d: elbowWire(X + c.pill, y, K, rowY, K - c.curve / 2), laneId, ...(dashed ? { dashed } : {}) });
    lanes.push({ laneId, y, labelBox: { x: A, y: y - c.cardH / 2 - c.label, w: R - A, h: c.label - LABEL_MARGIN }, ghost });
  }

  const post: ChainSequence = { kind: 'post' };
  const P = run(chain.post, K + c.node, rowY, 'post', post, null);
  const output = box(P + c.gap, rowY, c.terminalW);
  inserts.push({ key: 'post-ins-end', x: P + c.gap / 2, y: rowY, target: { sequence: post, index: chain.post.length }, laneId: null });
  wires.push({ key: 'post-w-end', d: straightWire(P, rowY, output.x), laneId: null });
  const lastY = rows[rows.length - 1].y;
  const addLane = { x: A, y: lastY + c.cardH / 2 + c.rowGap, w: Math.max(c.addLaneMinW, X + c.pill - A), h: c.addLaneH };
  return finish(c, { rowY, source, output, split, merge, cards, inserts, wires, pills, lanes, addLane });
}

function finish(c: LayoutConstants, g: Omit<ChainGeometry, 'width' | 'height'>): ChainGeometry {
  return {
    width: Math.max(g.output.x + g.output.w, g.addLane.x + g.addLane.w) + c.pad,
    height: g.addLane.y + g.addLane.h + c.pad,
    ...g,
  };
}

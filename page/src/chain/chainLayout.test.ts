import { describe, expect, it } from 'vitest';
import { removeLane, type PluginChain } from '../domain/pluginChain';
import { chain, lane, slot } from '../testing/chains';
import { ChainLayout, elbowWire } from './chainLayout';
import { latencyBadge, wireHeard } from './chainLooks';

// One pre slot, one dry slot, lane l1 with two slots, the empty lane l2, one post slot.
const worked: PluginChain = chain({
  pre: [slot('p1')],
  dry: { levelDb: 0, mute: false, slots: [slot('d1')] },
  lanes: [lane('l1', { slots: [slot('a1'), slot('a2')] }), lane('l2')],
  post: [slot('q1')],
});

describe('ChainLayout', () => {
  it('lays out the worked chain exactly', () => {
    const g = ChainLayout(worked);
    expect([g.width, g.height, g.rowY]).toEqual([1744, 552, 102]);
    expect(g.source).toEqual({ x: 24, y: 52, w: 140, h: 100 });
    expect(g.cards.find((c) => c.slotId === 'p1')).toMatchObject({ x: 208, y: 52, w: 184, h: 100 });
    expect(g.split).toEqual({ x: 453, y: 102 });
    expect(g.merge).toEqual({ x: 1291, y: 102 });
    expect(g.lanes.map((r) => [r.laneId, r.y])).toEqual([
      ['l2', 406],
      ['l1', 254],
      [null, 102],
    ]);
    const l2 = g.lanes.find((r) => r.laneId === 'l2')!;
    expect(l2.ghost).toEqual({ x: 666, y: 356, w: 184, h: 100 });
    // G 470, A 526, V 622, R 1078, X 1122, K 1274 show through the boxes they place.
    expect(g.lanes.find((r) => r.laneId === 'l1')!.labelBox).toEqual({ x: 526, y: 176, w: 1078 - 526, h: 22 });
    expect(g.cards.find((c) => c.slotId === 'a1')!.x).toBe(622 + 44);
    expect(g.pills.filter((p) => p.role === 'return').map((p) => p.x)).toEqual([1126, 1126, 1126]);
    expect(g.pills.find((p) => p.key === 'l1-send')).toMatchObject({ x: 530, y: 241, w: 88, h: 26 });
    expect(g.cards.find((c) => c.slotId === 'q1')!.x).toBe(1352);
    expect(g.output.x).toBe(1580);
    expect(g.addLane).toEqual({ x: 526, y: 480, w: 692, h: 48 });
    const wire = (key: string) => g.wires.find((w) => w.key === key)!.d;
    expect(wire('l1-in')).toBe('M470 102H484Q498 102 498 116V240Q498 254 512 254H526');
    expect(wire('dry-in')).toBe('M470 102H526');
    expect(wire('l1-out')).toBe('M1218 254H1232Q1246 254 1246 240V116Q1246 102 1260 102H1274');
    expect(wire('post-w-end')).toBe('M1536 102H1580');
  });

  it('lays out the empty chain as one row with its add-lane area', () => {
    const g = ChainLayout(chain());
    expect([g.width, g.height]).toEqual([832, 248]);
    expect(g.source.x).toBe(24);
    expect(g.output.x).toBe(208);
    expect(g.inserts).toEqual([{ key: 'pre-ins-end', x: 186, y: 102, target: { sequence: { kind: 'pre' }, index: 0 }, laneId: null }]);
    expect(g.addLane).toEqual({ x: 208, y: 176, w: 600, h: 48 });
    expect([g.split, g.merge, g.pills]).toEqual([null, null, []]);
  });

  it('dashes the empty lane and aims its "+" at index 0 of that lane', () => {
    const g = ChainLayout(worked);
    const dashed = g.wires.filter((w) => w.dashed).map((w) => w.key);
    expect(dashed).toEqual(['l2-w-ghost', 'l2-tail', 'l2-out']);
    expect(g.inserts.find((i) => i.key === 'l2-ins-0')).toMatchObject({ x: 644, y: 406, target: { sequence: { kind: 'lane', laneId: 'l2' }, index: 0 } });
  });

  it('returns to a single row when the last lane goes, the folded slots in order', () => {
    const one = chain({ pre: [slot('p1')], dry: { levelDb: 0, mute: false, slots: [slot('d1')] }, lanes: [lane('l1')], post: [slot('q1')] });
    const g = ChainLayout(removeLane(one, 'l1'));
    expect(g.split).toBeNull();
    expect(g.cards.map((c) => [c.slotId, c.sequence.kind, c.x])).toEqual([
      ['p1', 'pre', 208],
      ['d1', 'pre', 436],
      ['q1', 'pre', 664],
    ]);
  });

  it.each([
    ['every lane muted', chain({ pre: [slot('p')], post: [slot('q')], dry: { levelDb: 0, mute: true, slots: [] }, lanes: [lane('a', { mute: true })] })],
    ['the other lane soloed', chain({ pre: [slot('p')], post: [slot('q')], lanes: [lane('a', { mute: true }), lane('b', { solo: true, mute: true })] })],
  ])('never dims the main row with %s', (_, c) => {
    const g = ChainLayout(c);
    const main = g.wires.filter((w) => /^(pre|post)-/.test(w.key));
    expect(main.length).toBeGreaterThan(2);
    expect(main.every((w) => wireHeard(c, w))).toBe(true);
    expect(g.wires.filter((w) => w.laneId === 'a' || w.key.startsWith('dry-')).some((w) => wireHeard(c, w))).toBe(false);
  });

  it('keeps a lane named like the main row out of it', () => {
    const c = chain({ lanes: [lane('pre-x', { mute: true })] });
    const g = ChainLayout(c);
    expect(g.wires.filter((w) => w.laneId === 'pre-x').every((w) => !wireHeard(c, w))).toBe(true);
  });

  it.each([
    [2, null],
    [3, '0.1 ms'],
    [1024, '21.3 ms'],
  ])('badges a latency of %i frames at 48 kHz as %s', (frames, text) => {
    expect(latencyBadge(frames, 48_000)).toBe(text);
  });

  it('writes elbow corners no larger than the room they have', () => {
    expect(elbowWire(0, 0, 20, 10, 10)).toBe('M0 0H5Q10 0 10 5V5Q10 10 15 10H20');
    expect(elbowWire(0, 5, 10, 5, 3)).toBe('M0 5H10');
    expect(elbowWire(0.5, 0, 40, -60, 20)).toBe('M0.5 0H6Q20 0 20 -14V-46Q20 -60 34 -60H40');
  });
});

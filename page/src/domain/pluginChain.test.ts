// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { chainCategory } from './chainCategory';
import { harmonyBusChainFrom, isPluginState, isValidChain, migrateLegacyPlugin, withPluginStates } from './chainCheck';
import { formatDb, positionLabel, slotSummary } from './chainLabels';
import { chainSpecKey, toChainSpec } from './chainSpec';
import { sidechainSourceFor } from './chainTargets';
import { chain, lane, slot } from '../testing/chains';
import {
  appendLane,
  chainLatency,
  dbToGain,
  findSlot,
  insertSlot,
  newChainId,
  removeLane,
  removeSlot,
  type ChainLane,
} from './pluginChain';

const STATE = JSON.stringify({ classId: 'C1', component: 'x', controller: 'y' });
describe('lanes and slots', () => {
  const parallel = chain({
    pre: [slot('s1')],
    dry: { levelDb: -3, mute: true, slots: [slot('s2')] },
    lanes: [lane('l1', { slots: [slot('s3')] })],
    post: [slot('s4')],
  });

  it('removing the only lane folds the chain back to serial, keeping the dry level and mute', () => {
    const serial = removeLane(parallel, 'l1');
    expect(serial.pre.map((s) => s.id)).toEqual(['s1', 's2', 's4']);
    expect([serial.lanes, serial.dry.slots, serial.post]).toEqual([[], [], []]);
    expect([serial.dry.levelDb, serial.dry.mute]).toEqual([-3, true]);
  });

  it('removing one of two lanes changes nothing else, and a missing id changes nothing', () => {
    const two = appendLane(parallel, lane('l2'));
    const one = removeLane(two, 'l2');
    expect(one.pre).toBe(parallel.pre);
    expect(one.lanes.map((l) => l.id)).toEqual(['l1']);
    expect(removeLane(two, 'nope')).toBe(two);
    expect(removeSlot(two, 'nope')).toBe(two);
  });

  it.each([
    { proves: 'an index past the end appends', index: 9, order: ['s1', 'n'] },
    { proves: 'a negative index inserts first', index: -2, order: ['n', 's1'] },
  ])('insertSlot: $proves', ({ index, order }) => {
    expect(insertSlot(parallel, { sequence: { kind: 'pre' }, index }, slot('n')).pre.map((s) => s.id)).toEqual(order);
  });

  it('insertSlot into a lane that does not exist changes nothing; findSlot searches in order', () => {
    expect(insertSlot(parallel, { sequence: { kind: 'lane', laneId: 'x' }, index: 0 }, slot('n'))).toBe(parallel);
    expect(findSlot(parallel, 's3')).toMatchObject({ sequence: { kind: 'lane', laneId: 'l1' }, index: 0 });
    expect(findSlot(parallel, 'none')).toBeUndefined();
  });

  it('latency: pre + the longest parallel path + post', () => {
    expect(chainLatency(parallel, { s1: 10, s2: 5, s3: 7, s4: 1 })).toBe(18);
  });

  it('new ids match the id pattern', () => {
    expect(newChainId('s')).toMatch(/^s[a-z0-9]{1,12}$/);
  });
});

describe('toChainSpec', () => {
  it.each([
    { proves: 'a soloed lane silences the dry path and the other lanes', lanes: [lane('a', { solo: true }), lane('b')], dry: 0, gains: [1, 0] },
    { proves: 'muted and soloed is silent and still silences the dry path', lanes: [lane('a', { solo: true, mute: true }), lane('b')], dry: 0, gains: [0, 0] },
    { proves: 'a muted lane returns 0, the dry path stays', lanes: [lane('a', { mute: true }), lane('b')], dry: 1, gains: [0, 1] },
  ])('$proves; sends and slots remain', ({ lanes, dry, gains }) => {
    const spec = toChainSpec(chain({ lanes: lanes.map((l) => ({ ...l, sendDb: 6, slots: [slot(`x${l.id}`)] })) }));
    expect(spec.dry.gain).toBe(dry);
    expect(spec.lanes.map((l) => l.gain)).toEqual(gains);
    expect(spec.lanes.every((l) => Math.abs(l.send - 1.9953) < 1e-4 && l.slots.length === 1)).toBe(true);
  });

  it.each([
    { db: -60, gain: 0 },
    { db: -59.5, gain: 0.00106 },
    { db: 12, gain: 3.98 },
    { db: 24, gain: 15.85 },
  ])('$db dB is a level of $gain', ({ db, gain }) => {
    expect(dbToGain(db)).toBeCloseTo(gain, db === -59.5 ? 5 : 2);
  });

  it('a lane returning +12 dB, the loudest a chain holds, reaches the host inside its 0..4', () => {
    const [returned] = toChainSpec(chain({ lanes: [lane('a', { returnDb: 12 })] })).lanes;
    expect(returned.gain).toBeCloseTo(3.98, 2);
    expect(returned.gain).toBeLessThanOrEqual(4);
  });

  const markers = Array.from({ length: 600 }, (_, i) => ({ id: `m${i}`, seconds: 600 - i }));
  const sectioned = (patch: Partial<ChainLane>) =>
    chain({ lanes: [lane('a', { returnDb: -6, sections: { on: true, target: 'return', levels: [{ markerId: 'm599', db: 0 }] }, ...patch })] });

  it.each([
    { proves: 'return sections of a muted lane are all 0', patch: { mute: true }, points: [0, 0] },
    { proves: 'send sections of a muted lane keep their levels', patch: { mute: true, sections: { on: true, target: 'send' as const, levels: [{ markerId: 'm599', db: 0 }] } }, points: [1, 1] },
    { proves: 'a marker without an entry uses the base level', patch: {}, points: [1, 0.501] },
  ])('sections: $proves', ({ patch, points }) => {
    const spec = toChainSpec(sectioned(patch), undefined, { markers, originSeconds: 1 })!;
    const got = spec.lanes[0].sections!.points;
    expect(got).toHaveLength(512);
    expect([got[0][0], got[511][0]]).toEqual([0, 511]); // the first 512 in time, less the origin
    expect(got[0][1]).toBeCloseTo(points[0], 3);
    expect(got[1][1]).toBeCloseTo(points[1], 3);
  });

  it.each([
    { proves: 'no marker has an entry', context: { markers: [{ id: 'other', seconds: 1 }] } },
    { proves: 'every marker time is non-finite', context: { markers: [{ id: 'm599', seconds: Number.NaN }] } },
  ])('no sections member when $proves', ({ context }) => {
    expect(toChainSpec(sectioned({}), undefined, context).lanes[0]).not.toHaveProperty('sections');
  });

  it('the key ignores plugin states and follows a moved marker', () => {
    const c = sectioned({});
    const context = { markers: [{ id: 'm599', seconds: 2 }] };
    const key = chainSpecKey(c, context);
    expect(chainSpecKey(withPluginStates(c, {}), context)).toBe(key);
    expect(chainSpecKey({ ...c, pre: [slot('p', { state: STATE })] }, context)).toBe(chainSpecKey({ ...c, pre: [slot('p')] }, context));
    expect(chainSpecKey(c, { markers: [{ id: 'm599', seconds: 3 }] })).not.toBe(key);
  });

  it('the state filter sends states selectively', () => {
    const c = chain({ pre: [slot('a', { state: STATE }), slot('b', { state: STATE })] });
    expect(toChainSpec(c, (s) => s.id === 'b').pre.map((s) => s.state)).toEqual([null, STATE]);
  });
});

describe('isValidChain', () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => slot(`s${i}`));
  it.each([
    { proves: '48 slots pass', c: chain({ pre: many(48) }), ok: true },
    { proves: '49 slots fail', c: chain({ pre: many(40), post: many(49).slice(40) }), ok: false },
    { proves: '16 lanes pass', c: chain({ lanes: Array.from({ length: 16 }, (_, i) => lane(`l${i}`)) }), ok: true },
    { proves: '17 lanes fail', c: chain({ lanes: Array.from({ length: 17 }, (_, i) => lane(`l${i}`)) }), ok: false },
    { proves: 'a slot id in pre and again in a lane fails', c: chain({ pre: [slot('x')], lanes: [lane('l', { slots: [slot('x')] })] }), ok: false },
    { proves: 'a lane id "dry" fails', c: chain({ lanes: [lane('dry')] }), ok: false },
    { proves: 'a lane returning +12 dB passes', c: chain({ lanes: [lane('l', { returnDb: 12 })] }), ok: true },
    { proves: 'a lane returning +12.5 dB fails', c: chain({ lanes: [lane('l', { returnDb: 12.5 })] }), ok: false },
    { proves: 'a lane returning −120 dB passes', c: chain({ lanes: [lane('l', { returnDb: -120 })] }), ok: true },
    { proves: 'a lane returning −120.5 dB fails', c: chain({ lanes: [lane('l', { returnDb: -120.5 })] }), ok: false },
    { proves: 'outputDb 24.5 fails', c: chain({ pre: [slot('x', { outputDb: 24.5 })] }), ok: false },
    { proves: 'sidechainSource "master" fails', c: { ...chain(), sidechainSource: 'master' }, ok: false },
    { proves: 'a lane and a slot may share an id', c: chain({ lanes: [lane('x', { slots: [slot('x')] })] }), ok: true },
    { proves: 'an empty class id fails', c: chain({ pre: [slot('x', { plugin: { ...slot('x').plugin, classId: '' } })] }), ok: false },
    { proves: 'a state that is not a plugin state fails', c: chain({ pre: [slot('x', { state: '{"classId":"a"}' })] }), ok: false },
    { proves: 'an array fails', c: [], ok: false },
  ])('$proves', ({ c, ok }) => {
    expect(isValidChain(c)).toBe(ok);
  });

  it.each([
    { proves: 'at the size limit', text: STATE.padEnd(4_194_304, ' '), ok: true },
    { proves: 'one character over', text: STATE.padEnd(4_194_305, ' '), ok: false },
    { proves: 'an array', text: '[]', ok: false },
    { proves: 'not JSON', text: 'nope', ok: false },
  ])('isPluginState: $proves', ({ text, ok }) => {
    expect(isPluginState(text)).toBe(ok);
  });
});

describe('chainCategory', () => {
  it.each([
    { name: 'Nectar 4', subs: '', category: 'suite' },
    { name: 'ozone  11', subs: '', category: 'suite' },
    { name: 'Pitch Reverb', subs: '', category: 'space' },
    { name: 'Plain', subs: 'Fx|Restoration', category: 'repair' },
    { name: 'Loud Meter', subs: 'Fx|Restoration', category: 'utility' },
    { name: 'Plain', subs: 'Fx|EQ', category: 'tone' },
    { name: 'Plain', subs: 'Fx|Eq', category: 'utility' },
    { name: 'Vocal De-esser', subs: '', category: 'dynamics' },
  ])('$name with "$subs" is $category', ({ name, subs, category }) => {
    expect(chainCategory(name, subs)).toBe(category);
  });
});

describe('texts', () => {
  it.each([
    { db: -0.04, text: '0 dB' },
    { db: 12, text: '+12 dB' },
    { db: -6, text: '\u22126 dB' },
    { db: 3.25, text: '+3.3 dB' },
    { db: Number.NEGATIVE_INFINITY, text: '\u2212∞ dB' },
  ])('formatDb($db) is "$text"', ({ db, text }) => {
    expect(formatDb(db)).toBe(text);
  });

  it('slotSummary and positionLabel', () => {
    expect(slotSummary(slot('a', { plugin: { ...slot('a').plugin, vendor: '' }, mix: 0.5, outputDb: -3 }))).toBe('VST3 · 50% wet · \u22123 dB');
    const c = chain({ pre: [slot('a'), slot('b')] });
    expect(positionLabel(c, { sequence: { kind: 'pre' }, index: 1 })).toBe('Main chain · after Plugin a');
    expect(positionLabel(c, { sequence: { kind: 'pre' }, index: 0 })).toBe('Main chain · before Plugin a');
    expect(positionLabel(c, { sequence: { kind: 'post' }, index: 0 })).toBe('After the merge · first plugin');
  });
});

describe('migration and the harmony bus', () => {
  it.each([
    { proves: 'a state with a class id gives the one-slot chain', state: STATE, classId: 'C1' },
    { proves: 'a state that is not JSON gives no chain', state: 'not json', classId: undefined },
    { proves: 'a state without a class id gives no chain', state: '{"component":"x"}', classId: undefined },
    { proves: 'an empty class id gives no chain', state: '{"classId":""}', classId: undefined },
    { proves: 'a class id over 64 characters gives no chain', state: JSON.stringify({ classId: 'c'.repeat(65) }), classId: undefined },
  ])('migrateLegacyPlugin: $proves', ({ state, classId }) => {
    const migrated = migrateLegacyPlugin({ bypass: true, state });
    if (classId === undefined) {
      expect(migrated).toBeUndefined();
      return;
    }
    expect(migrated!.pre).toEqual([
      { id: 'nectar', plugin: { classId, name: 'Nectar 4', vendor: 'iZotope', category: 'suite' }, bypass: true, mix: 1, outputDb: 0, state },
    ]);
    expect(isValidChain(migrated)).toBe(true); // what opens saves and opens again
  });

  it.each([
    { proves: 'a vocal chain with a side-chain slot and source "vocal" keys from the instrumental', target: 'vocal', c: chain({ pre: [slot('a', { sidechain: true })], sidechainSource: 'vocal' }), source: 'instrumental' },
    { proves: 'a master chain without a source keys from the vocal', target: 'master', c: chain({ pre: [slot('a', { sidechain: true })] }), source: 'vocal' },
    { proves: 'a chain without side-chain slots has no key', target: 'master', c: chain({ pre: [slot('a')] }), source: undefined },
  ])('sidechainSourceFor: $proves', ({ target, c, source }) => {
    expect(sidechainSourceFor(c, target)).toBe(source);
  });

  it('the bus chain is a deep copy keyed from the instrumental when a slot uses the side-chain', () => {
    const vocal = chain({ pre: [slot('a', { sidechain: true })] });
    const bus = harmonyBusChainFrom(vocal)!;
    expect(bus.sidechainSource).toBe('instrumental');
    expect(bus.pre[0]).not.toBe(vocal.pre[0]);
    expect(harmonyBusChainFrom(undefined)).toBeUndefined();
  });

  it('withPluginStates takes only usable states', () => {
    const c = chain({ pre: [slot('a'), slot('b')] });
    const merged = withPluginStates(c, { a: STATE, b: 'broken' });
    expect(merged.pre.map((s) => s.state)).toEqual([STATE, undefined]);
  });
});

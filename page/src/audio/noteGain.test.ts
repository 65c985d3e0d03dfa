// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { LegacyNoteGain, NoteGainEnvelope, type NoteGainRegion } from './noteGainEnvelope';
import { NoteGainLane } from './noteGainLane';
import { baseNoteGainRegions, desiredNoteGainRegions } from './noteGainRegions';
import type { SungNote } from '../domain/audio';

const region = (patch: Partial<NoteGainRegion>): NoteGainRegion => ({
  noteId: 'a',
  startSeconds: 1,
  endSeconds: 2,
  gainDb: 0,
  envelopeVersion: 2,
  ...patch,
});
const wanted = (patch: Partial<NoteGainRegion>) => new NoteGainEnvelope([region(patch)], (r) => r.desiredDb ?? 0);

describe('NoteGainEnvelope', () => {
  it.each([
    { t: 0.5, db: 0 },
    { t: 0.94, db: 0 },
    { t: 0.97, db: 0.62109375 },
    { t: 1.0, db: 3 },
    { t: 1.06, db: 6 },
    { t: 1.5, db: 6 },
    { t: 1.94, db: 6 },
    { t: 2.0, db: 3 },
    { t: 2.06, db: 0 },
    { t: 3, db: 0 },
  ])('+6 dB on 1..2 s is $db dB at $t s', ({ t, db }) => {
    expect(wanted({ desiredDb: 6 }).gainAt(t)).toBeCloseTo(db, 9);
  });

  it.each([
    { proves: 'equal adjacent gains stay across the boundary', second: 3, boundary: 3 },
    { proves: 'different adjacent gains step once by the difference', second: 5, boundary: 4 },
  ])('$proves', ({ second, boundary }) => {
    const env = new NoteGainEnvelope([
      region({ startSeconds: 0.5, endSeconds: 1.2, gainDb: 3 }),
      region({ noteId: 'b', startSeconds: 1.2, endSeconds: 2, gainDb: second }),
    ]);
    expect(env.gainAt(1.2)).toBeCloseTo(boundary, 12);
    expect(env.gainAt(1.17)).toBeCloseTo(3 + (second - 3) * 0.103515625, 9);
  });

  it('a note shorter than 120 ms never reaches its gain', () => {
    const env = wanted({ startSeconds: 0.4, endSeconds: 0.45, desiredDb: 6 });
    let highest = 0;
    for (let t = 0.3; t < 0.6; t += 0.001) highest = Math.max(highest, env.gainAt(t));
    expect(highest).toBeGreaterThan(1);
    expect(highest).toBeLessThan(5);
  });

  it('asked back in time gives the value of a fresh envelope', () => {
    const env = wanted({ desiredDb: 6 });
    env.gainAt(1.0);
    env.gainAt(2.5);
    expect(env.gainAt(0.97)).toBe(wanted({ desiredDb: 6 }).gainAt(0.97));
  });

  it('skips regions of zero or negative length and non-finite values', () => {
    const env = new NoteGainEnvelope([
      region({ endSeconds: 1, gainDb: 6 }),
      region({ endSeconds: 0.5, gainDb: 6 }),
      region({ startSeconds: Number.NaN, gainDb: 6 }),
    ]);
    expect(env.gainAt(1)).toBe(0);
    expect(env.gainAt(Number.NaN)).toBe(0);
  });
});

describe('LegacyNoteGain', () => {
  it.each([
    { proves: 'a region without sampleRateHz counts 48 kHz', r: { gainDb: 6, envelopeVersion: undefined }, at: 1 + 120 / 48000, db: 3 },
    { proves: 'a 2-sample note has no effect', r: { gainDb: 6, envelopeVersion: 1, endSeconds: 1 + 2 / 48000 }, at: 1, db: 0 },
    { proves: 'a 3-sample note, the shortest, is gained in its middle', r: { gainDb: 6, envelopeVersion: 1, endSeconds: 1 + 3 / 48000 }, at: 1 + 1 / 48000, db: 6 },
    { proves: 'version 2 regions are not legacy', r: { gainDb: 6, envelopeVersion: 2 }, at: 1.5, db: 0 },
    { proves: 'inside the note, past the ramp', r: { gainDb: 6, envelopeVersion: 1, sampleRateHz: 44100 }, at: 1.5, db: 6 },
  ])('$proves', ({ r, at, db }) => {
    const legacy = new LegacyNoteGain([region(r)]);
    expect(legacy.gainAt(at)).toBeCloseTo(db, 9);
    if (db === 3) expect(legacy.notes[0].ramp).toBe(240);
  });
});

describe('NoteGainLane', () => {
  const running = { running: true, when: 10, offset: 0, speed: 1, loop: null };
  const block = (lane: NoteGainLane, time: number, n = 128) => lane.process([new Float32Array(n).fill(1)], time)[0];
  const dbOf = (x: number) => 20 * Math.log10(x);

  it('passes its input untouched with a stopped clock or regions that change nothing', () => {
    const lane = new NoteGainLane(48000);
    const input = [new Float32Array(128).fill(0.5)];
    expect(lane.process(input, 0)).toBe(input);
    lane.setClock(running);
    lane.setRegions(desiredNoteGainRegions([region({ gainDb: 4 })], [{ noteId: 'a', gainDb: 4 }], ['a']));
    expect(lane.process(input, 11)).toBe(input);
  });

  it.each([
    { t: 0.5, db: 0 },
    { t: 1.0, db: 3 },
    { t: 1.06, db: 0 },
    { t: 1.5, db: 0 },
    { t: 2.0, db: 3 },
    { t: 2.1, db: 0 },
  ])('version 1 under version 2: +6 dB baked and wanted gives $db dB at $t s, on both sides', ({ t, db }) => {
    const lane = new NoteGainLane(48000);
    lane.setClock(running);
    lane.setRegions([region({ gainDb: 6, desiredDb: 6, envelopeVersion: undefined })]);
    const [left, right] = lane.process([new Float32Array([1]), new Float32Array([-0.5])], 10 + t);
    expect(dbOf(left[0])).toBeCloseTo(db, 4);
    expect(dbOf(-right[0] / 0.5)).toBeCloseTo(db, 4);
  });

  it('a change of regions while playing glides over 30 ms; while stopped it takes effect at once', () => {
    const lane = new NoteGainLane(1000);
    lane.setClock(running);
    lane.setRegions([region({ startSeconds: 0, endSeconds: 100, desiredDb: 6 })]);
    block(lane, 11, 10); // 1.0 .. 1.009 s at +6 dB
    lane.setRegions([region({ startSeconds: 0, endSeconds: 100, desiredDb: 0 })]);
    // The glide starts at the last processed sample, 11.009 s: sample k lies (k + 1) ms on.
    const out = block(lane, 11.01, 40);
    // 1 ms into the 30 ms glide the smootherstep has risen to (1/30)³ × (10 − 15/30 + 6/900)
    // = 713 / 2,025,000 of the way.
    expect(dbOf(out[0])).toBeCloseTo(6 * (1 - 713 / 2_025_000), 5);
    expect(dbOf(out[14])).toBeCloseTo(3, 5);
    expect(dbOf(out[29])).toBeCloseTo(0, 9);
    const stopped = new NoteGainLane(1000);
    stopped.setRegions([region({ startSeconds: 0, endSeconds: 100, desiredDb: 6 })]);
    stopped.setClock(running);
    expect(dbOf(block(stopped, 11, 1)[0])).toBeCloseTo(6, 6);
  });

  it('before the clock starts the lane applies 0 dB', () => {
    const lane = new NoteGainLane(1000);
    lane.setRegions([region({ desiredDb: 6 })]);
    lane.setClock({ ...running, offset: 1.5 });
    const out = block(lane, 9.99, 20);
    expect(out[5]).toBe(1);
    expect(dbOf(out[15])).toBeCloseTo(6, 6);
  });
});

describe('regions', () => {
  const notes: SungNote[] = [
    { id: 'a', startSeconds: 1, endSeconds: 1.5, measuredMidi: 60, confidence: 1 },
    { id: 'b', startSeconds: 2, endSeconds: 2.4, measuredMidi: 62, confidence: 1 },
  ];
  const render = {
    timingMoves: [
      { sourceStartSeconds: 0.9, sourceEndSeconds: 1.5 + 5e-9, sourceSeconds: 1, targetSeconds: 1.25 },
      { sourceStartSeconds: 0, sourceEndSeconds: 3, sourceSeconds: 0, targetSeconds: 0.1 },
    ],
    noteGainEnvelopeVersion: 2,
  };

  it('places notes by their first containing move and their edited length', () => {
    const base = baseNoteGainRegions(notes, { noteGain: [{ noteId: 'b', gainDb: 2 }], noteLengths: [{ noteId: 'a', durationSeconds: 0.8 }] }, render, 44100);
    expect(base.map((r) => [r.noteId, r.startSeconds, r.endSeconds, r.gainDb, r.envelopeVersion, r.sampleRateHz])).toEqual([
      ['a', 1.25, 1.25 + 0.8, 0, 2, 44100],
      ['b', 2.1, 2.1 + 0.4, 2, 2, 44100],
    ]);
  });

  it.each([
    { proves: 'baked equals wanted on version 2: no regions', version: 2, desired: [{ noteId: 'b', gainDb: 2 }], ids: ['a', 'b'], want: [] },
    { proves: 'the last entry of a note counts', version: 2, desired: [{ noteId: 'b', gainDb: 5 }, { noteId: 'b', gainDb: 2 }], ids: ['a', 'b'], want: [] },
    { proves: 'a changed gain keeps its region', version: 2, desired: [{ noteId: 'a', gainDb: 4 }, { noteId: 'b', gainDb: 2 }], ids: ['a', 'b'], want: [['a', 4]] },
    { proves: 'a version 1 region with gain stays', version: undefined, desired: [{ noteId: 'b', gainDb: 2 }], ids: ['a', 'b'], want: [['b', 2]] },
    { proves: 'a note merged away loses its region', version: 2, desired: [], ids: ['a'], want: [] },
  ])('$proves', ({ version, desired, ids, want }) => {
    const base = baseNoteGainRegions(notes, { noteGain: [{ noteId: 'b', gainDb: 2 }] }, { ...render, noteGainEnvelopeVersion: version });
    expect(desiredNoteGainRegions(base, desired, ids).map((r) => [r.noteId, r.desiredDb])).toEqual(want);
  });
});

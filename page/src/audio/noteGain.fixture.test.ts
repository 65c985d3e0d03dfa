// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { NoteGain, NoteLength, SungNote, TimingMove } from '../domain/audio';
import fixtureText from './noteGain.fixture?raw';
import { NoteGainEnvelope } from './noteGainEnvelope';
import { baseNoteGainRegions } from './noteGainRegions';

// The factors the core paints, frame by frame, so the live envelope cannot drift from it.
type Fixture = {
  sampleRate: number;
  cases: { name: string; notes: SungNote[]; gains: NoteGain[]; lengths: NoteLength[]; moves: TimingMove[]; factors: number[] }[];
};
const fixture = JSON.parse(fixtureText) as Fixture;

/** Distance in 32-bit steps between two 32-bit values of one sign. */
function ulps(a: number, b: number): number {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat32(0, a);
  view.setFloat32(4, b);
  return Math.abs(view.getInt32(0) - view.getInt32(4));
}

describe('the version 2 envelope against the core', () => {
  it.each(fixture.cases)('$name', ({ notes, gains, lengths, moves, factors }) => {
    const regions = baseNoteGainRegions(notes, { noteGain: gains, noteLengths: lengths }, { timingMoves: moves, noteGainEnvelopeVersion: 2 });
    const envelope = new NoteGainEnvelope(regions);
    let worst = 0;
    let moved = 0;
    factors.forEach((factor, f) => {
      const page = Math.fround(10 ** (envelope.gainAt(f / fixture.sampleRate) / 20));
      worst = Math.max(worst, ulps(page, Math.fround(factor)));
      if (factor !== 1) moved += 1;
    });
    expect(worst).toBeLessThanOrEqual(1);
    expect(moved).toBeGreaterThan(100); // the case paints something
  });
});

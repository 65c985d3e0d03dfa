import { describe, expect, it } from 'vitest';
import { audibility, type MixMonitoring } from './audibility';

const quiet: MixMonitoring = { vocalMuted: false, vocalSolo: false, backingMuted: false, backingSolo: false };

describe('audibility', () => {
  it.each([
    { name: 'nothing set: all heard', monitoring: {}, instrumental: true, voices: [], expected: [true, true, true] },
    { name: 'vocal soloed: the unmuted instrumental is not heard', monitoring: { vocalSolo: true }, instrumental: true, voices: [], expected: [true, false, true] },
    { name: 'a soloed but muted vocal stays silent and still narrows the mix', monitoring: { vocalSolo: true, vocalMuted: true }, instrumental: true, voices: [], expected: [false, false, false] },
    { name: 'the solo of an absent instrumental silences nothing', monitoring: { backingSolo: true }, instrumental: false, voices: [], expected: [true, true, true] },
    { name: 'a voice solo silences the lead but keeps the bus', monitoring: {}, instrumental: true, voices: [{ id: 'h1', mute: false, solo: true }], expected: [false, false, true] },
    { name: 'a muted voice alone keeps the bus on the lead', monitoring: {}, instrumental: true, voices: [{ id: 'h1', mute: true, solo: false }], expected: [true, true, true] },
  ])('$name', ({ monitoring, instrumental, voices, expected }) => {
    const heard = audibility({ ...quiet, ...monitoring }, instrumental, voices);
    expect([heard.lead, heard.backing, heard.vocalBus]).toEqual(expected);
  });

  it('reports each voice by id', () => {
    const heard = audibility(quiet, true, [
      { id: 'a', mute: false, solo: true },
      { id: 'b', mute: false, solo: false },
    ]);
    expect([...heard.voices]).toEqual([['a', true], ['b', false]]);
  });
});

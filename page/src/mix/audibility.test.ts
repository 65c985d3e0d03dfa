import { describe, expect, it } from 'vitest';
import { mixVoices, trackAudibility } from './audibility';

const MIX = { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null };

describe('trackAudibility', () => {
  it.each([
    { name: 'nothing set: all heard', mix: {}, instrumental: true, voices: [], expected: [true, true, true] },
    { name: 'unset flags read as false', mix: { vocalMuted: undefined }, instrumental: true, voices: [], expected: [true, true, true] },
    { name: 'vocal soloed: the unmuted instrumental is not heard', mix: { vocalSolo: true }, instrumental: true, voices: [], expected: [true, false, true] },
    { name: 'a soloed but muted vocal stays silent and still narrows the mix', mix: { vocalSolo: true, vocalMuted: true }, instrumental: true, voices: [], expected: [false, false, false] },
    { name: 'the solo of an absent instrumental silences nothing, and it is not heard', mix: { backingSolo: true }, instrumental: false, voices: [], expected: [true, false, true] },
    { name: 'a soloed instrumental silences the lead', mix: { backingSolo: true }, instrumental: true, voices: [], expected: [false, true, false] },
    { name: 'a voice solo silences the lead and the instrumental but keeps the bus', mix: {}, instrumental: true, voices: [{ id: 'h1', mute: false, solo: true }], expected: [false, false, true] },
    { name: 'a muted voice alone keeps the bus on the lead', mix: {}, instrumental: true, voices: [{ id: 'h1', mute: true, solo: false }], expected: [true, true, true] },
  ])('$name', ({ mix, instrumental, voices, expected }) => {
    const heard = trackAudibility(mix, instrumental, voices);
    expect([heard.lead, heard.backing, heard.vocalBus]).toEqual(expected);
  });

  it('reports each voice by id', () => {
    const heard = trackAudibility({}, true, [
      { id: 'a', mute: false, solo: true },
      { id: 'b', mute: false, solo: false },
    ]);
    expect(heard.voices).toEqual({ a: true, b: false });
  });

  it('lists the harmony voices before the singers', () => {
    const voice = { id: 'h1', name: '', steps: 2, levelDb: -6, pan: 0, mute: false, solo: false, offSections: [] };
    const singer = { id: 'singer-1', name: 'Alto', mute: true, solo: false };
    expect(mixVoices({ ...MIX, harmonies: [voice], vocals: [singer] }).map((v) => v.id)).toEqual(['h1', 'singer-1']);
    expect(mixVoices(MIX)).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import type { TuningSettings } from '../src/domain/audio';
import { initialSettings, type VocalSettings } from '../src/domain/session';
import { adoptEngineSettings, sameForEngine } from './wireSettings';

const page: VocalSettings = {
  ...initialSettings,
  noteTiming: [{ noteId: 'n1', offsetSeconds: 0.4 }],
  noteGain: [{ noteId: 'n1', gainDb: 3 }],
  noteLengths: [{ noteId: 'n2', durationSeconds: 0.5 }],
  markers: [{ id: 'm1', label: 'Verse', seconds: 1 }],
};

/** The settings as the engine writes them back: its members only, in ascending order. */
function engineEcho(settings: VocalSettings, change: Partial<TuningSettings> = {}): Partial<TuningSettings> {
  const { noteGain: _gain, noteLengths: _lengths, markers: _markers, ...read } = { ...settings, ...change };
  const sorted = Object.fromEntries(Object.entries(read).sort(([a], [b]) => (a < b ? -1 : 1)));
  return JSON.parse(JSON.stringify(sorted)) as Partial<TuningSettings>;
}

describe('comparing settings as the engine reads them', () => {
  it.each([
    ['an echo in another member order, without the members it ignores', engineEcho(page), true],
    ['an echo writing null or an empty list for what the page left out', { ...engineEcho(page), quantization: null, noteAttacks: [] }, true],
    ['an echo with nested members reordered', { ...engineEcho(page), vibrato: { limitCents: null, reduction: 0 } }, true],
    ['a refitted timing edit', engineEcho(page, { noteTiming: [{ noteId: 'n1', offsetSeconds: 0.1 }] }), false],
    ['another correction amount', engineEcho(page, { correctionAmount: 0.6 }), false],
  ])('%s: same = %s', (_name, reply, same) => {
    expect(sameForEngine(page, reply)).toBe(same);
  });

  it('keeps the page settings object when the engine changed nothing', () => {
    expect(adoptEngineSettings(page, engineEcho(page))).toBe(page);
  });

  it('takes the engine members of a refitted reply and keeps the ones it never reads', () => {
    const refitted = engineEcho(page, { noteTiming: [{ noteId: 'n1', offsetSeconds: 0.1 }] });
    expect(adoptEngineSettings(page, refitted)).toEqual({ ...page, noteTiming: [{ noteId: 'n1', offsetSeconds: 0.1 }] });
  });
});

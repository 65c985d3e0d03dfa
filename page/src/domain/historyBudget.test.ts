import { describe, expect, it } from 'vitest';
import { edited, leadState, manifestOf, uiOf } from '../testing/sessions';
import { canonicalJson } from './canonicalJson';
import { fitHistories, utf8Length } from './historyBudget';
import type { VocalSettings } from './session';
import { validateSessionManifest } from './sessionManifest';
import type { SessionUi, SingerEntry } from './sessionUi';

const lead = leadState();
const step = (i: number): VocalSettings => ({ ...lead.settings, correctionAmount: i / 1000, harmonyChordNotes: [`n${i % 4 + 1}`.repeat(1 + (i % 3))] });
const longLead = edited(lead, ...Array.from({ length: 300 }, (_, i) => step(i + 1)));
const ui = uiOf(longLead);
const size = (value: SessionUi) => utf8Length(canonicalJson()(value)!);

describe('fitting the histories into the manifest limit', () => {
  it('leaves a session that fits as the very same object', () => {
    const write = canonicalJson();
    expect(fitHistories(ui, 1000, write)).toBe(ui);
  });

  it('drops the oldest steps until the measured manifest fits, keeping the current settings', () => {
    const records = 5_000;
    const budget = records + size(ui) - 20_000;
    const fitted = fitHistories(ui, records, canonicalJson(), budget);
    expect(records + size(fitted)).toBeLessThanOrEqual(budget);
    expect(fitted.settings).toBe(ui.settings);
    const kept = fitted.history.past.length;
    expect(kept).toBeGreaterThan(0);
    expect(kept).toBeLessThan(ui.history.past.length);
    // What remains is the newest part: the oldest steps went, nothing else.
    expect(fitted.history.past).toEqual(ui.history.past.slice(-kept));
    // One step more would not have fitted.
    expect(records + size({ ...fitted, history: { ...fitted.history, past: ui.history.past.slice(-kept - 1) } })).toBeGreaterThan(budget);
    expect(() => validateSessionManifest(manifestOf(longLead, fitted))).not.toThrow();
  });

  it('takes from the largest history first, singers included, and redo steps only after the past', () => {
    const small: SingerEntry = {
      id: 'singer-a', name: 'Alto', levelDb: 0, pan: 0, mute: false, solo: false, offsetSeconds: 0,
      piano: ui.piano, settings: lead.settings, renderSettings: null,
      history: { past: ui.history.past.slice(0, 10), future: ui.history.past.slice(10, 12), lastGroup: null },
    };
    const withSinger: SessionUi = { ...ui, vocals: [small] };
    const fitted = fitHistories(withSinger, 0, canonicalJson(), size(withSinger) - 1);
    expect(fitted.vocals![0]).toBe(small);
    expect(fitted.history.past.length).toBe(299);

    const everything = fitHistories(withSinger, 0, canonicalJson(), 1);
    expect(everything.history.past).toEqual([]);
    expect(everything.vocals![0].history).toEqual({ past: [], future: [], lastGroup: null });
    expect(everything.vocals![0].settings).toBe(lead.settings);
  });

  it('keeps no more steps than a file may hold', () => {
    const crowded: SessionUi = { ...ui, history: { past: Array(9_000).fill(lead.settings), future: Array(2_000).fill(lead.settings), lastGroup: null } };
    const fitted = fitHistories(crowded, 0, canonicalJson());
    expect([fitted.history.past.length, fitted.history.future.length]).toEqual([8_000, 2_000]);
  });

  it.each([['plain', 5], ['é', 2], ['€', 3], ['😀', 4]])('counts UTF-8 bytes of %s', (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
  });
});

import { describe, expect, it } from 'vitest';
import { canonicalJson } from '../domain/canonicalJson';
import { sessionReducer } from '../domain/session';
import { leadIds, sessionUiWriter, type SessionUiInputs } from '../domain/sessionUi';
import { edited, leadState, NEW_MIX, recording, renderOf } from '../testing/sessions';
import { fingerprinter, hasUnsavedChanges, sameFingerprint } from './sessionFingerprint';

const lead = leadState();
const base: SessionUiInputs = { lead, piano: null, mix: NEW_MIX, singers: [], positionSeconds: 3 };

function printer() {
  const print = fingerprinter(canonicalJson());
  const ui = sessionUiWriter();
  return (inputs: SessionUiInputs) => print({ ui: ui(inputs), lead: leadIds(inputs.lead), singers: [] });
}

describe('the session fingerprints', () => {
  it('name every member of the session in sorted order, then the lead\'s ids and the singers', () => {
    const print = printer()(base).session;
    const keys = print.filter((part) => typeof part === 'string' && /^[a-zA-Z]+$/.test(part));
    expect(keys).toEqual(['history', 'mix', 'piano', 'renderSettings', 'review', 'settings']);
    expect(print.slice(-2)).toEqual([JSON.stringify(['asset-1', 'analysis-1', 'render-1']), '[]']);
  });

  it.each<[string, Partial<SessionUiInputs>, { session: boolean; autosave: boolean }]>([
    ['nothing changed', {}, { session: true, autosave: true }],
    ['the playhead moved', { positionSeconds: 7.5 }, { session: false, autosave: true }],
    ['a loop was set', { lead: sessionReducer(lead, { type: 'review/loop', loop: { startSeconds: 1, endSeconds: 2 } }) }, { session: false, autosave: false }],
    ['the settings were edited', { lead: edited(lead, { ...lead.settings, correctionAmount: 0.9 }) }, { session: false, autosave: false }],
    ['the mix changed', { mix: { ...NEW_MIX, vocalLevel: 0.5 } }, { session: false, autosave: false }],
    ['a render was replaced', { lead: sessionReducer(lead, { type: 'render/succeeded', render: renderOf(recording(), 'render-2') }) }, { session: false, autosave: false }],
  ])('%s', (_name, change, same) => {
    const print = printer();
    const before = print(base);
    const after = print({ ...base, ...change });
    expect({ session: sameFingerprint(before.session, after.session), autosave: sameFingerprint(before.autosave, after.autosave) }).toEqual(same);
  });

  it('an unchanged history is written once and shared; an edit adds one step text to the old ones', () => {
    const long = edited(lead, ...Array.from({ length: 50 }, (_, i) => ({ ...lead.settings, correctionAmount: i / 50 })));
    const print = printer();
    const first = print({ ...base, lead: long }).session;
    const second = print({ ...base, lead: long, positionSeconds: 9 }).session;
    const at = first.indexOf('history') + 1;
    expect(second[at]).toBe(first[at]);
    const third = print({ ...base, lead: edited(long, { ...lead.settings, correctionAmount: 0.99 }) }).session;
    const [before, after] = [first[at] as string[], third[at] as string[]];
    expect(after.length).toBe(before.length + 1);
    expect(after.slice(0, 51).every((text, i) => Object.is(text, before[i]))).toBe(true);
  });

  it('see an edit of a singer\'s history', () => {
    const singer = { id: 'singer-a', name: 'Alto', levelDb: 0, pan: 0, mute: false, solo: false, offsetSeconds: 0, piano: null, session: lead };
    const print = printer();
    const before = print({ ...base, singers: [singer] });
    const after = print({ ...base, singers: [{ ...singer, session: edited(lead, { ...lead.settings, correctionAmount: 0.1 }) }] });
    expect(sameFingerprint(before.session, after.session)).toBe(false);
    expect(sameFingerprint(before.session, print({ ...base, singers: [singer] }).session)).toBe(true);
  });

  it('counts a loaded recording unsaved until a baseline matches', () => {
    const print = printer()(base);
    expect(hasUnsavedChanges(true, print.session, null)).toBe(true);
    expect(hasUnsavedChanges(true, print.session, print.session)).toBe(false);
    expect(hasUnsavedChanges(false, print.session, null)).toBe(false);
  });
});

import { describe, expect, it } from 'vitest';
import { canonicalJson } from '../domain/canonicalJson';
import { sessionReducer } from '../domain/session';
import { leadIds, sessionUiWriter, type SessionUiInputs } from '../domain/sessionUi';
import { edited, leadState, NEW_MIX, recording, renderOf } from '../testing/sessions';
import { fingerprints, hasUnsavedChanges, sameFingerprint } from './sessionFingerprint';

const lead = leadState();
const base: SessionUiInputs = { lead, piano: null, mix: NEW_MIX, singers: [], positionSeconds: 3 };

function printer() {
  const write = canonicalJson();
  const ui = sessionUiWriter();
  return (inputs: SessionUiInputs) => fingerprints(write, { ui: ui(inputs), lead: leadIds(inputs.lead), singers: [] });
}

describe('the session fingerprints', () => {
  it('joined, they are the sorted-key text of the session', () => {
    const print = printer()(base);
    const joined = print.session.join('');
    for (const key of ['history', 'mix', 'piano', 'renderSettings', 'review', 'settings']) expect(joined).toContain(key);
    expect(print.session.at(-2)).toBe(JSON.stringify(['asset-1', 'analysis-1', 'render-1']));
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

  it('an unchanged history is written once and shared, not written again', () => {
    const long = edited(lead, ...Array.from({ length: 50 }, (_, i) => ({ ...lead.settings, correctionAmount: i / 50 })));
    const print = printer();
    const first = print({ ...base, lead: long });
    const second = print({ ...base, lead: long, positionSeconds: 9 });
    const history = first.session.indexOf('history') + 1;
    expect(Object.is(first.session[history], second.session[history])).toBe(true);
  });

  it('counts a loaded recording unsaved until a baseline matches', () => {
    const print = printer()(base);
    expect(hasUnsavedChanges(true, print.session, null)).toBe(true);
    expect(hasUnsavedChanges(true, print.session, print.session)).toBe(false);
    expect(hasUnsavedChanges(false, print.session, null)).toBe(false);
  });
});

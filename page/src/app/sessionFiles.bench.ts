// The session's cost on a long history: a 300-note song with 10,000 undo steps. Both
// fingerprints run on every render of the frame (targets: 2 ms after a playhead move, 30 ms
// after an edit); an open checks the manifest twice (target: 1 s for both). Run with `make bench`.
import { bench, describe } from 'vitest';
import { canonicalJson } from '../domain/canonicalJson';
import { applySettingsEdit, type SessionState, type VocalSettings } from '../domain/session';
import { restoreSessionState, validateSessionManifest } from '../domain/sessionManifest';
import { leadIds, sessionUiWriter } from '../domain/sessionUi';
import { ALL_FEATURES, leadState, manifestOf, NEW_MIX, recording, uiOf } from '../testing/sessions';
import { fingerprinter, sameFingerprint } from './sessionFingerprint';

const NOTES = 300;
const STEPS = 10_000;
const start = leadState(recording(300), NOTES);

/** A step that sets the gain of 30 notes, as a volume drag over a phrase does. */
const step = (i: number): VocalSettings => ({
  ...start.settings,
  correctionAmount: (i % 100) / 100,
  noteGain: Array.from({ length: 30 }, (_, k) => ({ noteId: `n${((i + k) % NOTES) + 1}`, gainDb: ((i + k) % 24) - 12 })),
});

let lead: SessionState = start;
for (let i = 0; i < STEPS; i++) lead = applySettingsEdit(lead, step(i));

function frame() {
  const fingerprints = fingerprinter(canonicalJson());
  const ui = sessionUiWriter();
  const print = (state: SessionState, positionSeconds: number) =>
    fingerprints({ ui: ui({ lead: state, piano: null, mix: NEW_MIX, singers: [], positionSeconds }), lead: leadIds(state), singers: [] });
  return print;
}

const manifestText = JSON.stringify(manifestOf(lead, uiOf(lead)));

describe(`session fingerprints, ${NOTES} notes and ${STEPS.toLocaleString('en')} steps (${(manifestText.length / 1e6).toFixed(1)} MB)`, () => {
  const print = frame();
  const baseline = print(lead, 0);
  let position = 0;
  bench('both fingerprints after a playhead move', () => {
    position += 0.2;
    const now = print(lead, position);
    if (sameFingerprint(now.session, baseline.session) || !sameFingerprint(now.autosave, baseline.autosave)) throw new Error('the move was not seen');
  });

  let edited = lead;
  let edits = STEPS;
  bench('both fingerprints after an edit', () => {
    edited = applySettingsEdit(edited, step(edits++));
    const now = print(edited, position);
    if (sameFingerprint(now.autosave, baseline.autosave)) throw new Error('the edit was not seen');
  });
});

describe('an open of that session', () => {
  bench('the manifest check, both passes', () => {
    const manifest: unknown = JSON.parse(manifestText);
    validateSessionManifest(manifest);
    restoreSessionState(manifest, ALL_FEATURES);
  }, { iterations: 5, warmupIterations: 1, time: 0, warmupTime: 0 });
});

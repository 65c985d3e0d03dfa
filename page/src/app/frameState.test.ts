import { describe, expect, it } from 'vitest';
import { frameReducer, initialFrameState, type FrameAction, type FrameState } from './frameState';
import type { PianoView } from '../roll/viewGeometry';

// The sentences the user reads, written out: a changed text must fail here.
const NOT_SAVED_YET = 'Not saved yet';

const start = initialFrameState(true);
const run = (state: FrameState, ...actions: FrameAction[]) => actions.reduce(frameReducer, state);
const preview = { kind: 'preview', path: '/music/take.wav', purpose: 'vocal' } as const;
const aligned = { before: 0.25, suggestion: -1.5, position: 3 };
const view: PianoView = {
  time: { start: 2, span: 4 },
  pitch: null,
  original: true,
  corrected: true,
  ruler: 'time',
  meter: { numerator: 4, denominator: 4 },
  shortBars: [],
  barOffsetBeats: 0,
};

describe('the frame state', () => {
  it.each<{ name: string; from: FrameState; actions: FrameAction[]; change: Partial<FrameState> }>([
    { name: 'the core answering sets the connection line', from: start, actions: [{ type: 'shell', status: { state: 'connected', text: 'v1' } }], change: { shellStatus: { state: 'connected', text: 'v1' } } },
    { name: 'a workspace is shown', from: start, actions: [{ type: 'workspace', view: 'tracks' }], change: { workspace: 'tracks' } },
    { name: 'about toggles open', from: start, actions: [{ type: 'about/toggle' }], change: { about: true } },
    { name: 'about toggles closed again', from: start, actions: [{ type: 'about/toggle' }, { type: 'about/toggle' }], change: {} },
    { name: 'a chosen file opens its preview', from: start, actions: [{ type: 'dialog/open', dialog: preview }], change: { dialog: preview } },
    { name: 'closing the dialog leaves none open', from: start, actions: [{ type: 'dialog/open', dialog: { kind: 'export' } }, { type: 'dialog/close' }], change: {} },
    { name: 'working and blocking are set apart', from: start, actions: [{ type: 'working', on: true }, { type: 'blocking', on: true }, { type: 'working', on: false }], change: { blocking: true } },
    { name: 'a new recording restarts the view, forgets the instrumental error and the alignment preview and is not saved yet', from: { ...start, viewEpoch: 2, saveStatus: 'Saved', pianoView: view, instrumentalError: 'Gone.', alignmentPreview: aligned }, actions: [{ type: 'lead/imported' }], change: { viewEpoch: 3, saveStatus: NOT_SAVED_YET, pianoView: null, instrumentalError: null, alignmentPreview: null } },
    { name: 'an opened session restarts the editors from its view and forgets the instrumental error and the alignment preview', from: { ...start, viewEpoch: 1, instrumentalError: 'Gone.', alignmentPreview: aligned }, actions: [{ type: 'session/opened', view, saveStatus: 'Opened · take.pmsession' }], change: { viewEpoch: 2, pianoView: view, saveStatus: 'Opened · take.pmsession', instrumentalError: null, alignmentPreview: null } },
    { name: 'a suggested alignment is heard', from: start, actions: [{ type: 'alignment/preview', preview: aligned }], change: { alignmentPreview: aligned } },
    { name: 'a save text is shown', from: start, actions: [{ type: 'save-status', text: 'Timing limited.' }], change: { saveStatus: 'Timing limited.' } },
    { name: 'a refused action says why', from: start, actions: [{ type: 'session-error', text: 'Please wait.' }], change: { sessionError: 'Please wait.' } },
    { name: 'the piano roll reports its view', from: start, actions: [{ type: 'piano/view', view }], change: { pianoView: view } },
    { name: 'an unreadable instrumental says why', from: start, actions: [{ type: 'instrumental-error', text: 'Gone.' }], change: { instrumentalError: 'Gone.' } },
  ])('$name', ({ from, actions, change }) => {
    expect(run(from, ...actions)).toEqual({ ...from, ...change });
  });

  it.each<[string, FrameAction]>([
    ['the same workspace', { type: 'workspace', view: 'piano' }],
    ['a flag already off', { type: 'working', on: false }],
    ['closing with no dialog open', { type: 'dialog/close' }],
    ['the same connection line', { type: 'shell', status: start.shellStatus }],
    ['a view equal to the kept one', { type: 'piano/view', view: { ...view } }],
  ])('%s returns the very same state', (_, action) => {
    const from = { ...start, pianoView: view };
    expect(frameReducer(from, action)).toBe(from);
  });
});

import { describe, expect, it } from 'vitest';
import type { RenderView } from '../domain/sessionView';
import {
  autosaveText,
  correctionProblem,
  identityTip,
  longStatus,
  sessionTitle,
  shortStatus,
  type StatusInputs,
} from './statusText';

const calm: StatusInputs = { progress: null, autosaving: false, working: false, saveStatus: 'Not saved yet', dirty: false, sessionPath: null };

describe('session title', () => {
  it.each([
    ['a POSIX session path', '/music/take.pmsession', true, 'take'],
    ['a Windows path in capitals', 'C:\\songs\\take.PMSESSION', true, 'take'],
    ['a name without the extension', '/music/take.bak', true, 'take.bak'],
    ['a recording without a session file', null, true, 'Untitled session'],
    ['nothing at all', null, false, 'No session'],
  ])('%s', (_, path, hasRecording, title) => {
    expect(sessionTitle(path, hasRecording)).toBe(title);
  });
});

describe('long and short status', () => {
  const saved = { ...calm, saveStatus: 'Saved · take.pmsession', sessionPath: '/music/take.pmsession' };
  it.each<[string, StatusInputs, string, string]>([
    ['a fresh frame says nothing visible', calm, 'Not saved yet', ''],
    ['right after a save only screen readers hear "Saved"', saved, 'Saved', ''],
    ['after an edit the saved text gives way to "Edited"', { ...saved, dirty: true }, 'Edited', ''],
    ['an autosave reads as its first word', { ...saved, saveStatus: 'Autosaved · take.pmsession' }, 'Autosaved', ''],
    ['an open reads as its first word', { ...saved, saveStatus: 'Opened · take.pmsession' }, 'Opened', ''],
    ['a failed open stays visible', { ...calm, saveStatus: 'Session was not opened' }, 'Session was not opened', 'Session was not opened'],
    ['a shortened timing stays visible', { ...calm, saveStatus: 'Timing limited to the available space between notes.' },
      'Timing limited to the available space between notes.', 'Timing limited to the available space between notes.'],
    ['progress wins over everything', { ...saved, dirty: true, autosaving: true, working: true, progress: 'Reading session…' }, 'Reading session…', 'Reading session…'],
    ['autosaving wins over working', { ...saved, autosaving: true, working: true }, 'Autosaving…', 'Autosaving…'],
    ['working wins over the save status', { ...saved, working: true }, 'Working…', 'Working…'],
  ])('%s', (_, inputs, long, short) => {
    expect(longStatus(inputs)).toBe(long);
    expect(shortStatus(inputs)).toBe(short);
  });
});

describe('autosave text', () => {
  it.each([
    ['off without a session file', null, null, 'Autosave off · choose Save once to turn it on'],
    ['on with a session file', '/a.pmsession', null, 'Autosave on · every 3 minutes'],
    ['with the last save time', '/a.pmsession', '10:42', 'Autosave on · every 3 minutes · last saved 10:42'],
  ])('%s', (_, path, time, text) => {
    expect(autosaveText(path, time)).toBe(text);
  });
});

describe('session identity tooltip', () => {
  it.each([
    ['a fresh frame has none', null, '', false, ''],
    ['the long status alone', null, 'Not saved yet', false, 'Not saved yet'],
    ['path, status and unsaved changes', '/music/take.pmsession', 'Edited', true, '/music/take.pmsession · Edited · Unsaved changes'],
    ['empty parts are left out', '/music/take.pmsession', '', true, '/music/take.pmsession · Unsaved changes'],
  ])('%s', (_, path, long, dirty, tip) => {
    expect(identityTip(path, long, dirty)).toBe(tip);
  });
});

describe('correction problem', () => {
  const stale: RenderView = { kind: 'stale', render: {} as never, reason: 'x', issue: { kind: 'failed', message: 'No memory.' } };
  it.each<[string, RenderView, Parameters<typeof correctionProblem>[1], string | null, string | null]>([
    ['a first render that failed', { kind: 'error', title: 'Service unavailable', detail: 'Gone.' }, undefined, null, 'Service unavailable: Gone.'],
    ['a failure over a kept render', stale, { kind: 'failed', message: 'No memory.' }, null,
      'Correction failed: No memory. Playing the last successful correction.'],
    ['a cancel over a kept render', stale, { kind: 'cancelled' }, null, 'Correction cancelled. Playing the last successful correction.'],
    ['a failed note preview', { kind: 'none' }, undefined, 'Too short.', 'Note preview: Too short.'],
    ['nothing wrong while rendering', { kind: 'rendering', progress: null }, undefined, null, null],
  ])('%s', (_, render, issue, preview, text) => {
    expect(correctionProblem(render, issue, preview)).toBe(text);
  });
});

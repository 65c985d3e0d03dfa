import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { AudioMetadata, PitchAnalysis } from '../domain/audio';
import { initialSessionState, initialSettings, sessionReducer, type SessionAction, type VocalSettings } from '../domain/session';
import { render } from '../testing/render';
import { sungNote } from '../testing/notes';
import { SingerEditor } from './SingerEditor';
import { SingerTrackPanel } from './SingerTrackPanel';
import { dragCommit, selectionCommit, storeSingerEdit, withResolvedTiming } from './singerCommits';
import { type SingerTrack, singerName, singerOffset } from './singerTrack';
import { shownTexts } from '../testing/sentences';

// The sentences the user reads, written out: a changed text must fail here.
const NO_ROOM = 'There is not enough room between neighbouring notes for that move.';

const backend = vi.hoisted(() => ({ resolveNoteTiming: vi.fn(), noteLevels: vi.fn() }));
vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: () => true,
  desktopApi: backend,
}));

describe('singer fields', () => {
  it.each([
    ['a blank name is stored as Vocal', '   ', 'Vocal'],
    ['a name is stored as typed', ' Alto 2', ' Alto 2'],
  ])('%s', (_name, typed, stored) => expect(singerName(typed)).toBe(stored));

  it.each([
    [600, 600],
    [-600, -600],
    [600.01, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
  ])('an offset of %s is stored as %s', (value, stored) => expect(singerOffset(value)).toBe(stored));
});

describe('what the singer editor commits', () => {
  const settings: VocalSettings = { ...initialSettings, noteTiming: [{ noteId: 'a', offsetSeconds: 0.1 }] };
  it.each([
    ['a group timing move is fitted', selectionCommit(settings, { kind: 'timing', timing: [{ noteId: 'b', offsetSeconds: -0.2 }] }), true, undefined],
    ['a volume press keeps its group', selectionCommit(settings, { kind: 'volume', ids: ['a'], gainDb: 2, group: 'volume:x:1' }), false, 'volume:x:1'],
    ['a pitch drag is stored as it is', dragCommit(settings, { kind: 'pitch', override: { noteId: 'a', mode: 'target', midi: 61 } }), false, undefined],
    ['a length drag is fitted', dragCommit(settings, { kind: 'length', noteId: 'a', offsetSeconds: 0, durationSeconds: 0.5 }), true, undefined],
  ])('%s', (_name, commit, resolve, group) => {
    expect([commit.resolve, commit.group]).toEqual([resolve, group]);
  });

  it('replaces the note’s timing and length entries for a length drag', () => {
    expect(dragCommit(settings, { kind: 'length', noteId: 'a', offsetSeconds: -0.05, durationSeconds: 0.5 }).settings).toMatchObject({
      noteTiming: [{ noteId: 'a', offsetSeconds: -0.05 }],
      noteLengths: [{ noteId: 'a', durationSeconds: 0.5 }],
    });
  });

  it.each([
    ['an answer within 0.1 ms takes the fitted list', [{ noteId: 'a', offsetSeconds: 0.10005 }, { noteId: 'c', offsetSeconds: 0 }], true],
    ['an answer that moved any timed note refuses the whole edit', [{ noteId: 'a', offsetSeconds: 0.08 }], false],
    ['an answer that dropped a timed note refuses it', [], false],
  ])('%s', (_name, resolved, accepted) => {
    const fitted = withResolvedTiming(settings, resolved);
    expect(fitted === null ? null : fitted.noteTiming).toEqual(accepted ? resolved : null);
  });
});

const audio = { assetId: 'asset-2', fileName: 'alto.wav', durationSeconds: 6 } as AudioMetadata;
const analysis = {
  analysisId: 'alto',
  assetId: 'asset-2',
  frames: [],
  notes: [sungNote('alto-note-0', 1, 2, 60), sungNote('alto-note-1', 2.5, 3, 62)],
  keyCandidates: [],
  warnings: [],
} as PitchAnalysis;

function singer(): SingerTrack {
  const capabilities = { import: true, analysis: true, tuning: true, playback: true, export: true };
  const actions: SessionAction[] = [
    { type: 'capabilities', implemented: capabilities },
    { type: 'import/succeeded', audio },
    { type: 'analyse/succeeded', analysis },
  ];
  return {
    id: 'singer-1',
    name: 'Alto',
    levelDb: 0,
    pan: 0,
    mute: false,
    solo: false,
    offsetSeconds: 2,
    session: actions.reduce(sessionReducer, initialSessionState),
    piano: null,
  };
}

describe('SingerTrackPanel', () => {
  it('stores a blank name as Vocal when the field is left, and ignores an offset past 600 s', () => {
    const onChange = vi.fn();
    const host = render(
      <SingerTrackPanel singer={singer()} disabled={false} onChange={onChange} onEditNotes={() => {}} onRemove={() => {}} onAction={() => {}} onAnalyse={() => {}} onTune={() => {}} onCancel={() => {}} />,
    );
    const [name, offset] = host.querySelectorAll('input');
    const type = (input: HTMLInputElement, value: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
    type(name, '   ');
    expect(onChange).not.toHaveBeenCalled();
    act(() => name.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(onChange).toHaveBeenLastCalledWith({ name: 'Vocal' });
    type(offset, '600.01');
    type(offset, '-12.5');
    expect(onChange.mock.calls.slice(1)).toEqual([[{ offsetSeconds: -12.5 }]]);
    expect(offset.getAttribute('aria-label')).toBe('Alto start offset in seconds');
  });
});

describe('storing a singer edit', () => {
  const before: VocalSettings = { ...initialSettings, noteTiming: [] };
  const group = selectionCommit(before, {
    kind: 'timing',
    timing: [
      { noteId: 'alto-note-0', offsetSeconds: 0.3 },
      { noteId: 'alto-note-1', offsetSeconds: 0.3 },
    ],
  });
  const context = (answer: () => Promise<unknown>, current = () => before) => ({
    analysisId: 'alto',
    current,
    resolve: vi.fn(answer) as never,
  });

  it.each([
    ['a group move the core shortened for one note is refused as a whole', () => Promise.resolve([{ noteId: 'alto-note-0', offsetSeconds: 0.3 }, { noteId: 'alto-note-1', offsetSeconds: 0.25 }]), { kind: 'refused', message: NO_ROOM }],
    ['a move the core kept is stored with its fitted list', () => Promise.resolve([{ noteId: 'alto-note-0', offsetSeconds: 0.3 }, { noteId: 'alto-note-1', offsetSeconds: 0.30001 }]), { kind: 'stored', settings: { noteTiming: [{ noteId: 'alto-note-0', offsetSeconds: 0.3 }, { noteId: 'alto-note-1', offsetSeconds: 0.30001 }] } }],
    ['a failure of the core shows its message', () => Promise.reject({ code: 'invalid_input', operation: 'tune_audio', message: 'A note timing edit belongs to a note that no longer exists.' }), { kind: 'refused', message: 'A note timing edit belongs to a note that no longer exists.' }],
  ])('%s', async (_name, answer, expected) => {
    expect(await storeSingerEdit(group, context(answer))).toMatchObject(expected);
  });

  it('drops an answer that comes after the singer’s settings changed', async () => {
    let now = before;
    const pending = storeSingerEdit(group, context(() => Promise.resolve([]), () => now));
    now = { ...before, correctionAmount: 0.9 };
    expect(await pending).toEqual({ kind: 'dropped' });
  });

  it('stores edits that change no timing at once, with their group', async () => {
    const press = selectionCommit(before, { kind: 'volume', ids: ['alto-note-0'], gainDb: 3, group: 'volume:k:1' });
    const ctx = context(() => Promise.resolve([]));
    expect(await storeSingerEdit(press, ctx)).toMatchObject({ kind: 'stored', group: 'volume:k:1', settings: { noteGain: [{ noteId: 'alto-note-0', gainDb: 3 }] } });
    expect(ctx.resolve).not.toHaveBeenCalled();
  });
});

describe('SingerEditor', () => {
  it('asks the levels of the singer’s notes and shows its time line shifted by the offset', async () => {
    backend.noteLevels.mockResolvedValue([{ noteId: 'alto-note-0', rmsDbfs: -20, peakDbfs: -6 }]);
    const track = singer();
    let editor!: HTMLElement;
    await act(async () => {
      editor = render(
        <SingerEditor singer={track} disabled={false} onAction={() => {}} onAnalyse={() => {}} onTune={() => {}} onCancel={() => {}} position={2.5} playing={false} onPiano={() => {}} onUndo={() => {}} onRedo={() => {}} />,
      );
    });
    expect(backend.noteLevels).toHaveBeenCalledWith({ analysisId: 'alto', settings: track.session.settings });
    expect(editor.querySelector('h2')?.textContent).toBe('Editing Alto');
    expect(editor.querySelector('[aria-label="Alto notes"]')).not.toBeNull();
    expect(shownTexts(editor)).toContain('Apply correction to hear this singer’s latest edits. Other singers keep their own tuning.');
    expect(editor.textContent).not.toContain('Preview on drag');
    expect(editor.querySelector('[aria-label="Vocal waveform seek"]')?.getAttribute('aria-valuenow')).toBe('0.5');
  });
});

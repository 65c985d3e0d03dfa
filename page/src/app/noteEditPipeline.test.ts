import { describe, expect, it, vi } from 'vitest';
import type { NoteTiming } from '../domain/audio';
import { initialSettings, type VocalSettings } from '../domain/session';
import type { DragCommit, SelectionEdit } from '../roll/noteOperations';
import { sungNote } from '../testing/notes';
import { EditSequence, commitDrag, commitSelectionEdit, type NoteEditHost } from './noteEditPipeline';

// The sentences the user reads, written out: a changed text must fail here.
const TIMING_LIMITED = 'Timing limited to the available space between notes.';
const NEIGHBOUR_OVERLAP = 'The original timing overlaps an edited neighbour. Include that neighbour in the selection to reset them together. No notes were changed.';
const NO_ROOM_FOR_GROUP = 'There is not enough room to move this group together. Move it less, or include the neighbouring notes.';
const NO_ROOM_FOR_LENGTH = 'There is not enough room for that length. Shorten the resize or move the neighbouring note first.';

const notes = [sungNote('a', 0, 1, 60), sungNote('b', 1.2, 2, 62), sungNote('c', 2.5, 3, 64)];

/** A frame around the pipeline: its settings move only when an edit is committed. */
function frame(options: { playing?: boolean; auditioning?: boolean; settings?: VocalSettings } = {}) {
  let settings = options.settings ?? initialSettings;
  const answers: { resolve: (timing: NoteTiming[]) => void; reject: (failure: unknown) => void }[] = [];
  const host = {
    sequence: new EditSequence(),
    settings: () => settings,
    analysisId: () => 'analysis-1',
    notes: () => notes,
    busy: (): boolean => false,
    editable: () => true,
    playing: () => options.playing ?? false,
    auditioning: () => options.auditioning ?? false,
    pause: vi.fn(),
    resolveTiming: vi.fn(
      () =>
        new Promise<NoteTiming[]>((resolve, reject) => {
          answers.push({ resolve, reject });
        }),
    ),
    commit: vi.fn((next: VocalSettings) => {
      settings = next;
    }),
    sessionError: vi.fn(),
    saveStatus: vi.fn(),
    preview: { request: vi.fn(), cancel: vi.fn() },
  } satisfies NoteEditHost;
  /** Answers the oldest open request and lets the pipeline finish. */
  const answer = async (timing: NoteTiming[], which = 0) => {
    answers[which].resolve(timing);
    await Promise.resolve();
    await Promise.resolve();
  };
  return { host, answer, answers, settings: () => settings };
}

const timing = (noteId: string, offsetSeconds: number): NoteTiming => ({ noteId, offsetSeconds });

describe('drag commits', () => {
  it('a second drag drops the answer of the first', async () => {
    const { host, answer } = frame();
    const first = commitDrag(host, { kind: 'timing', noteId: 'a', offsetSeconds: 0.1 });
    host.sequence.raise(); // the second drag starts while the first answer is on its way
    const second = commitDrag(host, { kind: 'timing', noteId: 'b', offsetSeconds: 0.2 });
    await answer([timing('a', 0.1)], 0);
    await first;
    expect(host.commit).not.toHaveBeenCalled();
    await answer([timing('b', 0.2)], 1);
    await second;
    expect(host.commit).toHaveBeenCalledTimes(1);
    expect(host.commit).toHaveBeenCalledWith({ ...initialSettings, noteTiming: [timing('b', 0.2)] });
    expect(host.preview.request).toHaveBeenCalledWith(['b'], expect.anything());
    expect(host.sessionError).not.toHaveBeenCalled();
  });

  it('an answer is dropped when the settings changed meanwhile (an undo, another panel)', async () => {
    const { host, answer } = frame();
    const pending = commitDrag(host, { kind: 'timing', noteId: 'a', offsetSeconds: 0.1 });
    host.commit({ ...initialSettings, correctionAmount: 0.5 });
    await answer([timing('a', 0.1)]);
    await pending;
    expect(host.commit).toHaveBeenCalledTimes(1);
    expect(host.preview.request).not.toHaveBeenCalled();
  });

  it('a pitch drag is stored at once and auditioned with the new settings', async () => {
    const { host, settings } = frame();
    await commitDrag(host, { kind: 'pitch', override: { noteId: 'b', mode: 'target', midi: 63 } });
    expect(settings().noteOverrides).toEqual([{ noteId: 'b', mode: 'target', midi: 63 }]);
    expect(host.resolveTiming).not.toHaveBeenCalled();
    expect(host.preview.request).toHaveBeenCalledWith(['b'], settings());
  });

  it('a failing fit shows its message and stores nothing', async () => {
    const { host, answers } = frame();
    const pending = commitDrag(host, { kind: 'timing', noteId: 'a', offsetSeconds: 0.1 });
    answers[0].reject({ code: 'invalid_input', message: 'There is no room for this timing edit.', operation: 'tune_audio' });
    await pending;
    expect(host.sessionError).toHaveBeenCalledWith('There is no room for this timing edit.');
    expect(host.commit).not.toHaveBeenCalled();
  });

  // Note a is 1 s long; the core answers the offset it could fit.
  it.each<[string, DragCommit, NoteTiming[], { stored: VocalSettings | null; error?: string; status?: string }]>([
    ['a length within 1e-6 s of the sung one stores no length', { kind: 'length', noteId: 'a', offsetSeconds: 0, durationSeconds: 1 + 9e-7 }, [timing('a', 0)], { stored: { ...initialSettings, noteTiming: [timing('a', 0)], noteLengths: [] } }],
    ['a length 2e-6 s off the sung one is stored', { kind: 'length', noteId: 'a', offsetSeconds: 0, durationSeconds: 1 + 2e-6 }, [timing('a', 0)], { stored: { ...initialSettings, noteTiming: [timing('a', 0)], noteLengths: [{ noteId: 'a', durationSeconds: 1 + 2e-6 }] } }],
    ['a length the core fits 9e-6 s away is stored', { kind: 'length', noteId: 'a', offsetSeconds: 0.1, durationSeconds: 1.1 }, [timing('a', 0.1 + 9e-6)], { stored: { ...initialSettings, noteTiming: [timing('a', 0.1 + 9e-6)], noteLengths: [{ noteId: 'a', durationSeconds: 1.1 }] } }],
    ['a length the core must move 2e-5 s is refused', { kind: 'length', noteId: 'a', offsetSeconds: 0.1, durationSeconds: 1.1 }, [timing('a', 0.1 - 2e-5)], { stored: null, error: NO_ROOM_FOR_LENGTH }],
    ['a timing move fitted within 1e-5 s is stored as asked', { kind: 'timing', noteId: 'a', offsetSeconds: 0.1 }, [timing('a', 0.1 + 9e-6)], { stored: { ...initialSettings, noteTiming: [timing('a', 0.1 + 9e-6)] } }],
    ['a timing move the core shortens is stored shortened and announced', { kind: 'timing', noteId: 'a', offsetSeconds: 0.4 }, [timing('a', 0.2)], { stored: { ...initialSettings, noteTiming: [timing('a', 0.2)] }, status: TIMING_LIMITED }],
    ['a move back to 0 stays an entry', { kind: 'timing', noteId: 'a', offsetSeconds: 0 }, [timing('a', 0)], { stored: { ...initialSettings, noteTiming: [timing('a', 0)] } }],
  ])('%s', async (_name, commit, answered, expected) => {
    const { host, answer } = frame();
    const pending = commitDrag(host, commit);
    await answer(answered);
    await pending;
    if (expected.stored) expect(host.commit).toHaveBeenCalledWith(expected.stored);
    else expect(host.commit).not.toHaveBeenCalled();
    if (expected.error) expect(host.sessionError).toHaveBeenCalledWith(expected.error);
    else expect(host.sessionError).not.toHaveBeenCalled();
    if (expected.status) expect(host.saveStatus).toHaveBeenCalledWith(expected.status);
    else expect(host.saveStatus).not.toHaveBeenCalled();
  });
});

describe('selection edits', () => {
  const volume: SelectionEdit = { kind: 'volume', ids: ['a', 'b'], gainDb: 3, group: 'volume:k:1' };

  it.each([
    ['while playing, a volume edit neither pauses nor auditions', { playing: true }, false, false],
    ['while stopped, a volume edit auditions the notes', { playing: false }, true, true],
    ['during a note audition, a volume edit pauses and auditions', { playing: true, auditioning: true }, true, true],
  ])('%s', async (_name, state, pauses, auditions) => {
    const { host } = frame(state);
    await commitSelectionEdit(host, volume);
    expect(host.commit).toHaveBeenCalledWith({ ...initialSettings, noteGain: [{ noteId: 'a', gainDb: 3 }, { noteId: 'b', gainDb: 3 }] }, 'volume:k:1');
    expect(host.pause).toHaveBeenCalledTimes(pauses ? 1 : 0);
    expect(host.preview.request).toHaveBeenCalledTimes(auditions ? 1 : 0);
    expect(host.preview.cancel).toHaveBeenCalled();
    if (auditions) expect(host.preview.request).toHaveBeenCalledWith(['a', 'b'], expect.anything());
  });

  it('a volume edit that changes nothing stores and auditions nothing', async () => {
    const { host } = frame({ settings: { ...initialSettings, noteGain: [{ noteId: 'a', gainDb: 3 }] } });
    await commitSelectionEdit(host, { kind: 'volumeBatch', gains: [{ noteId: 'a', gainDb: 3 }] });
    expect(host.commit).not.toHaveBeenCalled();
    expect(host.preview.request).not.toHaveBeenCalled();
  });

  it('a pitch edit while playing pauses, carries no group and auditions its notes', async () => {
    const { host } = frame({ playing: true });
    await commitSelectionEdit(host, { kind: 'pitch', overrides: [{ noteId: 'c', mode: 'target', midi: 65 }] });
    expect(host.pause).toHaveBeenCalled();
    expect(host.commit).toHaveBeenCalledWith(expect.objectContaining({ noteOverrides: [{ noteId: 'c', mode: 'target', midi: 65 }] }), undefined);
    expect(host.preview.request).toHaveBeenCalledWith(['c'], expect.anything());
    expect(host.sessionError).toHaveBeenCalledWith(null);
  });

  const edited = { ...initialSettings, noteTiming: [timing('b', -0.15)] };
  it.each<[string, VocalSettings, SelectionEdit, NoteTiming[], string | null]>([
    ['a group move fitted within 1e-4 s is stored', initialSettings, { kind: 'timing', timing: [timing('a', 0.1), timing('b', 0.1)] }, [timing('a', 0.1), timing('b', 0.1 - 9e-5)], null],
    ['a group move the core must shorten by 2e-4 s is refused', initialSettings, { kind: 'timing', timing: [timing('a', 0.1), timing('b', 0.1)] }, [timing('a', 0.1), timing('b', 0.1 - 2e-4)], NO_ROOM_FOR_GROUP],
    ['original timing that keeps the neighbour in place is stored', edited, { kind: 'originalTimingLength', ids: ['a'] }, [timing('b', -0.15), timing('a', 0)], null],
    ['original timing that would move an edited neighbour is refused', edited, { kind: 'originalTimingLength', ids: ['a'] }, [timing('b', -0.2 + 1e-9), timing('a', 0)], NEIGHBOUR_OVERLAP],
    ['original timing the core cannot keep at 0 is refused', edited, { kind: 'originalTimingLength', ids: ['a'] }, [timing('b', -0.15), timing('a', -2e-4)], NEIGHBOUR_OVERLAP],
  ])('%s', async (_name, settings, edit, answered, refusal) => {
    const { host, answer } = frame({ settings });
    const pending = commitSelectionEdit(host, edit);
    await answer(answered);
    await pending;
    if (refusal) {
      expect(host.sessionError).toHaveBeenCalledWith(refusal);
      expect(host.commit).not.toHaveBeenCalled();
    } else {
      expect(host.commit).toHaveBeenCalledWith(expect.objectContaining({ noteTiming: answered }), undefined);
      expect(host.sessionError).toHaveBeenCalledWith(null);
    }
  });

  it('a newer selection edit drops the older one’s timing answer', async () => {
    const { host, answer } = frame();
    const first = commitSelectionEdit(host, { kind: 'timing', timing: [timing('a', 0.1)] });
    await commitSelectionEdit(host, { kind: 'correction', ids: ['c'], amount: 0.5 });
    await answer([timing('a', 0.1)]);
    await first;
    expect(host.commit).toHaveBeenCalledTimes(1);
    expect(host.commit).toHaveBeenCalledWith(expect.objectContaining({ noteCorrection: [{ noteId: 'c', amount: 0.5 }] }), undefined);
  });

  it('nothing happens while a long operation holds the frame', async () => {
    const { host } = frame();
    host.busy = () => true;
    await commitSelectionEdit(host, volume);
    await commitDrag(host, { kind: 'timing', noteId: 'a', offsetSeconds: 0.1 });
    expect(host.pause).not.toHaveBeenCalled();
    expect(host.resolveTiming).not.toHaveBeenCalled();
    expect(host.commit).not.toHaveBeenCalled();
  });
});

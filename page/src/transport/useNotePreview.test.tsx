import { act, useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopApi } from '../backend/client';
import { initialSettings, type VocalSettings } from '../domain/session';
import { render } from '../testing/render';
import { readPreviewReply } from './previewReply';
import { useNotePreview, type NotePreview, type NotePreviewPlayback } from './useNotePreview';
import { errorSaying } from '../testing/sentences';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  desktopApi: { previewNote: vi.fn() },
}));
const previewNote = vi.mocked(desktopApi.previewNote);

function reply(startSeconds: number, bytes = 52): ArrayBuffer {
  const buffer = new ArrayBuffer(bytes);
  if (bytes >= 8) new DataView(buffer).setFloat64(0, startSeconds, true);
  return buffer;
}

function deferred() {
  let settle!: { resolve: (value: ArrayBuffer) => void; reject: (failure: unknown) => void };
  const promise = new Promise<ArrayBuffer>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

interface HarnessProps {
  settings: VocalSettings;
  enabled: boolean;
}

function harness(initial: Partial<HarnessProps> = {}) {
  let allowed = true;
  const playback: NotePreviewPlayback = {
    beginNotePreview: vi.fn(() => () => allowed),
    auditionNote: vi.fn(async (_wav, _start, mayPlay) => mayPlay()),
    stopNotePreview: vi.fn(),
  };
  const hook: { current: NotePreview } = { current: null! };
  let setProps!: (props: HarnessProps) => void;
  function Harness() {
    const [props, set] = useState<HarnessProps>({ settings: initialSettings, enabled: true, ...initial });
    setProps = set;
    hook.current = useNotePreview('an-1', props.settings, props.enabled, playback);
    return null;
  }
  render(<Harness />);
  return {
    hook,
    playback,
    update: (props: Partial<HarnessProps>) => act(() => setProps({ settings: initialSettings, enabled: true, ...props })),
    revoke: () => (allowed = false),
  };
}

const settled = async (hook: { current: NotePreview }, status: NotePreview['status']) =>
  vi.waitFor(() => expect(hook.current.status).toBe(status));

let pending = deferred();
beforeEach(() => previewNote.mockReset());

describe('readPreviewReply', () => {
  it.each([
    ['a reply under 52 bytes', reply(1, 51), 'The note preview was incomplete.'],
    ['no bytes at all', reply(0, 0), 'The note preview was incomplete.'],
    ['a negative start', reply(-0.5), 'The preview timing was invalid.'],
    ['a start that is not a number', reply(Number.NaN), 'The preview timing was invalid.'],
    ['an infinite start', reply(Number.POSITIVE_INFINITY), 'The preview timing was invalid.'],
  ])('refuses %s', (_name, bytes, message) => {
    expect(() => readPreviewReply(bytes)).toThrow(errorSaying(message));
  });

  it('splits a sound reply into the start and the WAV after it', () => {
    const { startSeconds, wav } = readPreviewReply(reply(2.25, 60));
    expect(startSeconds).toBe(2.25);
    expect(wav.byteLength).toBe(52);
  });
});

describe('useNotePreview', () => {
  it('asks the core once per distinct id, first occurrence first, and plays the reply at its start', async () => {
    previewNote.mockResolvedValue(reply(3.5, 60));
    const { hook, playback } = harness();
    act(() => hook.current.request(['a', 'b', 'a'], initialSettings));
    expect(hook.current.status).toBe('preparing');
    await settled(hook, 'ready');
    expect(previewNote).toHaveBeenCalledWith({ analysisId: 'an-1', noteIds: ['a', 'b'], settings: initialSettings });
    expect(playback.auditionNote).toHaveBeenCalledWith(expect.any(ArrayBuffer), 3.5, expect.any(Function));
    expect(vi.mocked(playback.auditionNote).mock.calls[0][0].byteLength).toBe(52);
  });

  it('plays only the later of two quick requests, and a voided failure shows nothing', async () => {
    const first = deferred();
    previewNote.mockReturnValueOnce(first.promise).mockResolvedValueOnce(reply(1));
    const { hook, playback } = harness();
    act(() => hook.current.request('a', initialSettings));
    act(() => hook.current.request('b', initialSettings));
    await act(async () => first.reject({ code: 'invalid_input', operation: 'preview_note', message: 'No such note.' }));
    await settled(hook, 'ready');
    expect(previewNote).toHaveBeenLastCalledWith(expect.objectContaining({ noteIds: ['b'] }));
    expect(playback.auditionNote).toHaveBeenCalledTimes(1);
    expect(hook.current.error).toBe('');
  });

  it.each([
    ['a short reply', () => pending.resolve(reply(1, 51)), 'The note preview was incomplete.'],
    ['a negative start', () => pending.resolve(reply(-1)), 'The preview timing was invalid.'],
    [
      'a failure of the core',
      () => pending.reject({ code: 'invalid_input', operation: 'preview_note', message: 'That note no longer exists.' }),
      'That note no longer exists.',
    ],
  ])('shows %s as an error of the current request and plays nothing', async (_name, answer, message) => {
    pending = deferred();
    previewNote.mockReturnValueOnce(pending.promise);
    const { hook, playback } = harness();
    act(() => hook.current.request('a', initialSettings));
    await act(async () => answer());
    await settled(hook, 'error');
    expect(hook.current.error).toBe(message);
    expect(previewNote).toHaveBeenCalledTimes(1);
    expect(playback.auditionNote).not.toHaveBeenCalled();
  });

  it.each([
    ['the settings moved on', (h: ReturnType<typeof harness>) => h.update({ settings: { ...initialSettings, correctionAmount: 0.2 } })],
    ['previews were disabled', (h: ReturnType<typeof harness>) => h.update({ enabled: false })],
    ['play was pressed', (h: ReturnType<typeof harness>) => h.revoke()],
  ])('ends quietly in idle when %s before the reply', async (_name, interfere) => {
    const pending = deferred();
    previewNote.mockReturnValue(pending.promise);
    const h = harness();
    act(() => h.hook.current.request('a', initialSettings));
    interfere(h);
    await act(async () => pending.resolve(reply(1)));
    await settled(h.hook, 'idle');
    expect(h.playback.auditionNote).not.toHaveBeenCalled();
  });

  it.each([
    ['no ids', [] as string[], true],
    ['previews disabled', ['a'], false],
  ])('asks nothing with %s', (_name, ids, enabled) => {
    const { hook, playback } = harness({ enabled });
    act(() => hook.current.request(ids, initialSettings));
    expect(previewNote).not.toHaveBeenCalled();
    expect(playback.beginNotePreview).not.toHaveBeenCalled();
    expect(hook.current.status).toBe('idle');
  });

  it('cancel stops a sounding preview and forgets the request', async () => {
    previewNote.mockResolvedValue(reply(1));
    const { hook, playback } = harness();
    act(() => hook.current.request('a', initialSettings));
    await settled(hook, 'ready');
    act(() => hook.current.cancel());
    expect(playback.stopNotePreview).toHaveBeenCalled();
    expect(hook.current.status).toBe('idle');
  });
});

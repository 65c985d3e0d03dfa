import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopApi } from '../backend/client';
import { filePickers } from '../backend/filePickers';
import type { AudioMetadata } from '../domain/audio';
import type { MixState } from '../domain/mixState';
import { initialSessionState, type SessionAction, type SongChord } from '../domain/session';
import type { FrameAction } from './frameState';
import { importChosenAudio, pickAudioForPreview } from './importFlows';
import { INITIAL_MIX } from './playbackDeps';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  desktopApi: { importAudio: vi.fn(), previewAudio: vi.fn(), stageBacking: vi.fn() },
}));
vi.mock('../backend/filePickers', () => ({ filePickers: { pickImportFile: vi.fn() } }));

const api = vi.mocked(desktopApi);
const pickers = vi.mocked(filePickers);

const audio: AudioMetadata = { assetId: 'asset-1', fileName: 'take.wav', format: 'wav', durationSeconds: 4, sampleRateHz: 44_100, channels: 1, bitDepth: 24 };
const chord: SongChord = { start: 0, end: 2, root: 0, quality: 'maj' };
const playing: MixState = { ...INITIAL_MIX, vocalLevel: 0.5, backingLevel: 0.4, offset: 1.5, backingName: 'old.mp3', metronome: true };

function harness({ held = false, settings = initialSessionState.settings, mix = playing } = {}) {
  const frame: FrameAction[] = [];
  const lead: SessionAction[] = [];
  const state = { mix };
  const operation = { current: held };
  const deps = {
    operation,
    frame: (action: FrameAction) => frame.push(action),
    dispatch: (action: SessionAction) => lead.push(action),
    settings: () => settings,
    setMix: (change: (mix: MixState) => MixState) => {
      state.mix = change(state.mix);
    },
  };
  return { deps, frame, lead, state, operation };
}

beforeEach(() => vi.resetAllMocks());

describe('pickAudioForPreview', () => {
  it('does nothing while another operation holds the flag', async () => {
    const { deps, frame } = harness({ held: true });
    await pickAudioForPreview(deps, 'backing');
    await importChosenAudio(deps, '/a.wav', 'vocal');
    await importChosenAudio(deps, '/b.wav', 'backing');
    expect([pickers.pickImportFile, api.importAudio, api.previewAudio].map((fake) => fake.mock.calls.length)).toEqual([0, 0, 0]);
    expect(frame).toEqual([]);
  });

  it.each([
    ['a chosen file opens its preview for the purpose asked', '/music/song.mp3', [{ type: 'dialog/open', dialog: { kind: 'preview', path: '/music/song.mp3', purpose: 'backing' } }]],
    ['a dismissed dialog opens nothing', null, []],
  ])('%s, and both flags are released', async (_, chosen, opened) => {
    pickers.pickImportFile.mockResolvedValue(chosen);
    const { deps, frame, operation } = harness();
    await pickAudioForPreview(deps, 'backing');
    expect(frame).toEqual([{ type: 'blocking', on: true }, ...opened, { type: 'blocking', on: false }]);
    expect(operation.current).toBe(false);
  });

  it('a failing file dialog fails the lead import in the words of the error', async () => {
    pickers.pickImportFile.mockRejectedValue({ code: 'desktop_required', operation: 'pick_import_file', message: 'Open the desktop app.' });
    const { deps, lead } = harness();
    await pickAudioForPreview(deps);
    expect(lead).toEqual([{ type: 'import/failed', error: { code: 'desktop_required', operation: 'pick_import_file', message: 'Open the desktop app.' } }]);
  });
});

describe('importChosenAudio as the lead', () => {
  it('a backslash path shows its file name; success resets the frame and the whole mix', async () => {
    api.importAudio.mockResolvedValue(audio);
    const { deps, frame, lead, state, operation } = harness();
    await importChosenAudio(deps, 'C:\\songs\\take.wav', 'vocal');
    expect(api.importAudio).toHaveBeenCalledWith({ sourcePath: 'C:\\songs\\take.wav' });
    expect(lead).toEqual([{ type: 'import/started', fileName: 'take.wav' }, { type: 'import/succeeded', audio }]);
    expect(frame).toEqual([{ type: 'dialog/close' }, { type: 'lead/imported' }]);
    expect(state.mix).toEqual({ vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null });
    expect(operation.current).toBe(false);
  });

  it.each([
    ['a cancelled import keeps the previous recording', { code: 'cancelled', operation: 'processing', message: 'Operation cancelled.' }, { type: 'import/cancelled' }],
    ['a refused file', { code: 'invalid_input', operation: 'import_audio', message: 'Not a WAV.' },
      { type: 'import/failed', error: { code: 'invalid_input', operation: 'import_audio', message: 'Not a WAV.' } }],
    ['a failure that is no error record', new Error('socket'),
      { type: 'import/failed', error: { code: 'backend_unavailable', operation: 'import_audio', message: 'The desktop service could not be reached.' } }],
  ])('%s leaves the mix and the frame as they were', async (_, failure, action) => {
    api.importAudio.mockRejectedValue(failure);
    const { deps, frame, lead, state } = harness();
    await importChosenAudio(deps, '/a.wav', 'vocal');
    expect(lead[1]).toEqual(action);
    expect(frame).toEqual([{ type: 'dialog/close' }]);
    expect(state.mix).toBe(playing);
  });
});

describe('importChosenAudio as the instrumental', () => {
  const bytes = new Uint8Array([1, 2, 3]).buffer;

  it('reads and stages the file, sets it with offset 0 and drops the old chords as one "chords" edit', async () => {
    api.previewAudio.mockResolvedValue(bytes);
    api.stageBacking.mockResolvedValue({ backingId: 'backing-7' });
    const settings = { ...initialSessionState.settings, chords: [chord] };
    const { deps, frame, lead, state, operation } = harness({ settings });
    await importChosenAudio(deps, 'D:\\mixes\\band.mp3', 'backing');
    expect(api.previewAudio).toHaveBeenCalledWith({ sourcePath: 'D:\\mixes\\band.mp3' });
    expect(api.stageBacking).toHaveBeenCalledWith(bytes);
    expect(state.mix).toEqual({ ...playing, backing: { bytes, fileName: 'band.mp3', stagedId: 'backing-7' }, backingName: 'band.mp3', offset: 0 });
    expect(lead).toEqual([{ type: 'edit', settings: initialSessionState.settings, group: 'chords' }]);
    expect(frame).toEqual([
      { type: 'dialog/close' },
      { type: 'working', on: true },
      { type: 'instrumental-error', text: null },
      { type: 'alignment/preview', preview: null },
      { type: 'working', on: false },
    ]);
    expect(operation.current).toBe(false);
  });

  it('a failed staging is silent: the instrumental plays without a staged id, and no chords means no edit', async () => {
    api.previewAudio.mockResolvedValue(bytes);
    api.stageBacking.mockRejectedValue({ code: 'io', operation: 'session', message: 'Could not stage.' });
    const { deps, frame, lead, state } = harness();
    await importChosenAudio(deps, '/band.wav', 'backing');
    expect(state.mix.backing).toEqual({ bytes, fileName: 'band.wav' });
    expect(lead).toEqual([]);
    expect(frame.filter((action) => action.type === 'instrumental-error')).toEqual([{ type: 'instrumental-error', text: null }]);
  });

  it('a failed read shows its message as the instrumental error and changes nothing else', async () => {
    api.previewAudio.mockRejectedValue({ code: 'busy', operation: 'processing', message: 'Another audio operation is still running.' });
    const settings = { ...initialSessionState.settings, chords: [chord] };
    const { deps, frame, lead, state } = harness({ settings });
    await importChosenAudio(deps, '/band.wav', 'backing');
    expect(api.stageBacking).not.toHaveBeenCalled();
    expect(state.mix).toBe(playing);
    expect(lead).toEqual([]);
    expect(frame.some((action) => action.type === 'alignment/preview')).toBe(false);
    expect(frame.slice(-2)).toEqual([{ type: 'instrumental-error', text: 'Another audio operation is still running.' }, { type: 'working', on: false }]);
  });
});

import { act, useReducer, useRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { AudioMetadata, PitchAnalysis } from '../domain/audio';
import { initialSessionState, initialSettings, sessionReducer, type SessionState, type VocalSettings } from '../domain/session';
import { render } from '../testing/render';
import { sungNote } from '../testing/notes';
import type { FrameAction } from './frameState';
import { mergeLead, useLeadNoteEdits } from './leadNoteEdits';
import type { PlaybackEngine } from './usePlaybackEngine';

// The sentences the user reads, written out: a changed text must fail here.
const UNEQUAL_GAINS = 'These notes have different volume adjustments. Set them to the same dB value before merging.';

const backend = vi.hoisted(() => ({ resolveNoteTiming: vi.fn(), noteLevels: vi.fn(), previewNote: vi.fn() }));
vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: () => true,
  desktopApi: backend,
}));

const audio: AudioMetadata = { assetId: 'asset-1', fileName: 'take.wav', format: 'wav', durationSeconds: 4, sampleRateHz: 44_100, channels: 1, bitDepth: 24 };
const analysis: PitchAnalysis = {
  analysisId: 'analysis-1',
  assetId: 'asset-1',
  frames: [],
  notes: [sungNote('a', 0, 1, 60), sungNote('b', 1.5, 2.5, 62)],
  keyCandidates: [],
  warnings: [],
};
const analysed: SessionState = {
  ...initialSessionState,
  capabilities: { import: true, analysis: true, tuning: true, playback: true, export: true },
  source: { kind: 'ready', audio },
  analysis: { kind: 'ready', analysis },
};

function mount() {
  const player = { pause: vi.fn(), playing: true, auditioningNote: false, beginNotePreview: vi.fn(() => () => true), stopNotePreview: vi.fn() };
  const frame = vi.fn<(action: FrameAction) => void>();
  const seen: { edits: ReturnType<typeof useLeadNoteEdits>; lead: SessionState } = { edits: null!, lead: analysed };
  function Probe() {
    const [lead, dispatch] = useReducer(sessionReducer, analysed);
    const operation = useRef(false);
    const held = useRef(player as unknown as PlaybackEngine);
    seen.edits = useLeadNoteEdits({ lead, dispatch, frame, operation, player: held, previewAllowed: true });
    seen.lead = lead;
    return null;
  }
  render(<Probe />);
  return { player, frame, seen };
}

describe('the lead’s note-edit wiring', () => {
  it('a drag start pauses while previews are on; turning them off pauses once and later drags leave playback alone', () => {
    backend.noteLevels.mockResolvedValue([]);
    const { player, seen } = mount();
    act(() => seen.edits.roll.onDragStart());
    expect(player.pause).toHaveBeenCalledTimes(1);
    act(() => seen.edits.roll.onPreviewOnDrag(false));
    expect(seen.edits.roll.previewOnDrag).toBe(false);
    expect(player.pause).toHaveBeenCalledTimes(2);
    act(() => seen.edits.roll.onDragStart());
    expect(player.pause).toHaveBeenCalledTimes(2);
  });

  it('a length drag is fitted by the core, stored as one undo step and auditioned; a refused merge is a session error', async () => {
    backend.noteLevels.mockResolvedValue([]);
    backend.resolveNoteTiming.mockResolvedValue([{ noteId: 'a', offsetSeconds: 0 }]);
    backend.previewNote.mockReturnValue(new Promise(() => {}));
    const { seen, frame } = mount();
    await act(async () => seen.edits.roll.onDragCommit({ kind: 'length', noteId: 'a', offsetSeconds: 0, durationSeconds: 1.2 }));
    expect(backend.resolveNoteTiming).toHaveBeenCalledWith({
      analysisId: 'analysis-1',
      settings: expect.objectContaining({ noteLengths: [{ noteId: 'a', durationSeconds: 1.2 }] }),
    });
    expect(seen.lead.settings.noteLengths).toEqual([{ noteId: 'a', durationSeconds: 1.2 }]);
    expect(seen.lead.history.past).toHaveLength(1);
    expect(backend.previewNote).toHaveBeenCalledWith({ analysisId: 'analysis-1', noteIds: ['a'], settings: seen.lead.settings });

    act(() => seen.edits.roll.onSelectionEdit({ kind: 'volume', ids: ['a'], gainDb: 2 }));
    await act(async () => {});
    expect(seen.edits.roll.onMerge('a')).toBe(false);
    expect(frame).toHaveBeenCalledWith({ type: 'session-error', text: 'These notes have different volume adjustments. Set them to the same dB value before merging.' });
  });
});

const notes = [sungNote('a', 0, 1, 60), sungNote('b', 1, 2, 62)];
const withGains = (a: number, b: number): VocalSettings => ({
  ...initialSettings,
  noteGain: [
    { noteId: 'a', gainDb: a },
    { noteId: 'b', gainDb: b },
  ].filter((gain) => gain.gainDb !== 0),
});

describe('mergeLead', () => {
  it.each([
    ['equal gains merge and keep the gain', withGains(-1.5, -1.5), 'a', { noteMerges: [{ noteIds: ['a', 'b'] }], noteGain: [{ noteId: 'a+b', gainDb: -1.5 }] }],
    ['unequal gains are refused with the reason', withGains(2, 0), 'a', { refused: UNEQUAL_GAINS }],
    ['the last note is refused without a word', withGains(0, 0), 'b', { refused: null }],
  ])('%s', (_name, settings, noteId, expected) => {
    const result = mergeLead(settings, notes, noteId);
    if ('refused' in expected) expect(result).toEqual(expected);
    else expect('settings' in result && result.settings).toMatchObject(expected);
  });
});

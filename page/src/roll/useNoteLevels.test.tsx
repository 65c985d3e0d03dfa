import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { NoteLevel } from '../domain/audio';
import { initialSettings, type VocalSettings } from '../domain/session';
import { render, rerender } from '../testing/render';
import { splitNote, mergeWithNext } from './noteSplits';
import { sungNote } from '../testing/notes';
import { useNoteLevels, type NoteLevelsState } from './useNoteLevels';

// The sentences the user reads, written out: a changed text must fail here.
const LEVELS_UNMEASURED = 'Source levels could not be measured. Volume editing remains available.';

const backend = vi.hoisted(() => ({ noteLevels: vi.fn() }));
vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: () => true,
  desktopApi: backend,
}));

const analysis = { analysisId: 'analysis-1' };
const notes = [sungNote('n0', 0, 1, 60), sungNote('n1', 1, 2, 62)];
const level: NoteLevel = { noteId: 'n0', rmsDbfs: -20, peakDbfs: -6 };

let seen: NoteLevelsState = { levels: [], error: null };
function Probe({ settings, source = analysis }: { settings: VocalSettings; source?: object }) {
  seen = useNoteLevels('analysis-1', source, settings);
  return null;
}

const flush = () => act(async () => {});

describe('useNoteLevels', () => {
  it('measures again after a split or a merge and after a new analysis, not after other edits', async () => {
    backend.noteLevels.mockResolvedValue([level]);
    let settings = initialSettings;
    render(<Probe settings={settings} />);
    await flush();
    expect(seen.levels).toEqual([level]);

    const edits: [string, (from: VocalSettings) => VocalSettings, number][] = [
      ['a gain', (from) => ({ ...from, noteGain: [{ noteId: 'n0', gainDb: 3 }] }), 1],
      ['a timing move', (from) => ({ ...from, noteTiming: [{ noteId: 'n0', offsetSeconds: 0.1 }] }), 1],
      ['a split', (from) => splitNote(from, notes, 'n0', 0.5)!, 2],
      ['a target', (from) => ({ ...from, noteOverrides: [{ noteId: 'n1', mode: 'target', midi: 63 }] }), 2],
      ['a merge', (from) => mergeWithNext({ ...from, noteSplits: [] }, notes, 'n0')!, 3],
    ];
    for (const [name, change, calls] of edits) {
      settings = change(settings);
      rerender(<Probe settings={settings} />);
      await flush();
      expect(backend.noteLevels, name).toHaveBeenCalledTimes(calls);
    }
    rerender(<Probe settings={settings} source={{ ...analysis }} />);
    await flush();
    expect(backend.noteLevels).toHaveBeenCalledTimes(4);
    expect(backend.noteLevels).toHaveBeenLastCalledWith({ analysisId: 'analysis-1', settings });
  });

  it('a failure says the lane stays usable; a late answer of an older run is dropped', async () => {
    let answerOld!: (levels: NoteLevel[]) => void;
    backend.noteLevels.mockReset().mockReturnValueOnce(new Promise((resolve) => (answerOld = resolve))).mockRejectedValueOnce(new Error('no'));
    render(<Probe settings={initialSettings} />);
    rerender(<Probe settings={{ ...initialSettings, noteMerges: [] }} />);
    await flush();
    answerOld([level]);
    await flush();
    expect(seen).toEqual({ levels: [], error: LEVELS_UNMEASURED });
  });
});

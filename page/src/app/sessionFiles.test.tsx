import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { desktopApi } from '../backend/client';
import { canonicalJson } from '../domain/canonicalJson';
import type { SessionAction } from '../domain/session';
import { MAX_HISTORY } from '../domain/sessionManifest';
import { sessionUiWriter, type SessionUi } from '../domain/sessionUi';
import { render } from '../testing/render';
import { leadState, NEW_MIX } from '../testing/sessions';
import { initialSessionFile } from './sessionFileState';
import { fingerprinter } from './sessionFingerprint';
import { autosaveFailure, proposedSessionName, reopenFailure, useSessionFiles } from './sessionFiles';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  desktopApi: { saveSession: vi.fn() },
}));

describe('the session file texts', () => {
  it.each([
    ['Take 3.WAV', 'Take 3.pmsession'],
    ['take.wav', 'take.pmsession'],
    ['take.wav.wav', 'take.wav.pmsession'],
    ['song.flac', 'song.flac.pmsession'],
  ])('a first save of %s proposes %s', (recording, proposed) => {
    expect(proposedSessionName(recording)).toBe(proposed);
  });

  it('tell a failed autosave and a failed reopen in whole sentences', () => {
    expect(autosaveFailure('The disk is full.')).toBe(
      'Autosave failed: The disk is full. Your edits are still open. Use Save As to choose another location.',
    );
    expect(reopenFailure('The file is gone.')).toBe(
      'Could not reopen your last session. The file is gone. Use Open Session to locate it or choose another file.',
    );
  });
});

describe('a save of a history longer than a file holds', () => {
  // One step more than a file keeps: the save drops the oldest.
  const lead = leadState();
  const long = { ...lead, history: { past: Array(MAX_HISTORY + 1).fill(lead.settings), future: [], lastGroup: null } };

  function saver() {
    const dispatched: SessionAction[] = [];
    const write = canonicalJson();
    let save!: () => Promise<boolean>;
    function Probe() {
      save = useSessionFiles({
        lead: long,
        dispatch: (action) => dispatched.push(action),
        singers: [],
        replaceSingers: () => undefined,
        dispatchSinger: () => undefined,
        mix: NEW_MIX,
        setMix: () => undefined,
        piano: null,
        file: { ...initialSessionFile, path: '/songs/take.pmsession' },
        frame: () => undefined,
        operation: { current: false },
        playback: { pause: () => undefined, playing: false, currentPosition: () => 0, snapshotChain: async () => null },
        writer: { ui: sessionUiWriter(), write, print: fingerprinter(write) },
        onNewProject: () => undefined,
      }).saveCurrentSession;
      return null;
    }
    render(<Probe />);
    return { dispatched, save: () => act(() => save()) };
  }

  it('keeps every step on screen when the core refuses the file', async () => {
    vi.mocked(desktopApi.saveSession).mockRejectedValueOnce({ code: 'io', operation: 'save_session', message: 'The disk is full.' });
    const { dispatched, save } = saver();
    expect(await save()).toBe(false);
    expect(dispatched).toEqual([]);
  });

  it('drops the steps the written file left out from the history on screen', async () => {
    vi.mocked(desktopApi.saveSession).mockResolvedValueOnce(null);
    const { dispatched, save } = saver();
    expect(await save()).toBe(true);
    const { history } = (vi.mocked(desktopApi.saveSession).mock.calls.at(-1)![0].ui as SessionUi);
    expect(history.past).toHaveLength(MAX_HISTORY);
    expect(dispatched).toEqual([{ type: 'session/restored', session: { ...long, history } }]);
  });
});

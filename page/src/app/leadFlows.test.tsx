import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopApi } from '../backend/client';
import type { AudioMetadata, CorrectedAudio, NoteTiming, PitchAnalysis } from '../domain/audio';
import { initialSessionState, type SessionAction, type SessionState } from '../domain/session';
import { render } from '../testing/render';
import type { AutoApplyScheduler } from './autoApply';
import type { FrameAction } from './frameState';
import { autoApplyKey, useLeadFlows } from './leadFlows';
import type { ShellStatus } from './statusText';

// The sentences the user reads, written out: a changed text must fail here.
const TIMING_LIMITED = 'Timing limited to the available space between notes.';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  desktopApi: {
    analyse: vi.fn(),
    resolveNoteTiming: vi.fn(),
    tune: vi.fn(),
    cancel: vi.fn(),
  },
}));

const api = vi.mocked(desktopApi);

const audio: AudioMetadata = { assetId: 'asset-1', fileName: 'take.wav', format: 'wav', durationSeconds: 4, sampleRateHz: 44_100, channels: 1, bitDepth: 24 };
const analysis: PitchAnalysis = { analysisId: 'analysis-2', assetId: 'asset-1', frames: [], notes: [], keyCandidates: [], warnings: [] };
const corrected: CorrectedAudio = { renderId: 'render-3', assetId: 'asset-1', durationSeconds: 4, pitchFrames: [], timingMoves: [], correctedNotes: 0, peakGainDb: 0, warnings: [] };
const requested: NoteTiming[] = [{ noteId: 'analysis-2-note-0', offsetSeconds: 0.4 }];
const analysed: SessionState = {
  ...initialSessionState,
  source: { kind: 'ready', audio },
  analysis: { kind: 'ready', analysis },
  settings: { ...initialSessionState.settings, noteTiming: requested },
};

type Seen = { working: boolean[]; saveStatus: string[]; shell: ShellStatus[] };

/** What the frame was told, member by member. */
function note(seen: Seen, action: FrameAction) {
  switch (action.type) {
    case 'working':
      return seen.working.push(action.on);
    case 'save-status':
      return seen.saveStatus.push(action.text);
    case 'shell':
      return seen.shell.push(action.status);
    default:
      throw new Error(`the lead flows dispatched ${action.type}`);
  }
}

function harness(lead: SessionState) {
  const actions: SessionAction[] = [];
  const seen: Seen = { working: [], saveStatus: [], shell: [] };
  const attempted: string[] = [];
  const operation = { current: false };
  const scheduler = { current: { attemptedKey: (key: string) => attempted.push(key) } as unknown as AutoApplyScheduler };
  let flows!: ReturnType<typeof useLeadFlows>;
  function Harness() {
    flows = useLeadFlows({
      lead,
      dispatch: (action) => actions.push(action),
      operation,
      viewEpoch: 3,
      scheduler,
      frame: (action) => note(seen, action),
    });
    return null;
  }
  render(<Harness />);
  return { flows, actions, seen, attempted, operation };
}

const types = (actions: SessionAction[]) => actions.map((action) => action.type);

beforeEach(() => vi.resetAllMocks());

describe('analysing the lead', () => {
  it('needs a recording', async () => {
    const { flows, actions } = harness(initialSessionState);
    await flows.analyseLead();
    expect([actions, api.analyse.mock.calls]).toEqual([[], []]);
  });

  it('dispatches the analysis, or the cancel of a cancelled one', async () => {
    api.analyse.mockResolvedValueOnce(analysis).mockRejectedValueOnce({ code: 'cancelled', operation: 'processing', message: 'x' });
    const ready = { ...initialSessionState, source: { kind: 'ready', audio } } as SessionState;
    const { flows, actions, operation } = harness(ready);
    await flows.analyseLead();
    await flows.analyseLead();
    expect(api.analyse).toHaveBeenCalledWith({ assetId: 'asset-1' });
    expect(types(actions)).toEqual(['analyse/started', 'analyse/succeeded', 'analyse/started', 'analyse/cancelled']);
    expect(operation.current).toBe(false);
  });
});

describe('applying the correction', () => {
  it('timing the core shortens becomes one undo step, a status and the settings rendered', async () => {
    const fitted = [{ noteId: 'analysis-2-note-0', offsetSeconds: 0.25 }];
    api.resolveNoteTiming.mockResolvedValue(fitted);
    api.tune.mockResolvedValue(corrected);
    const { flows, actions, seen, attempted } = harness(analysed);
    await flows.applyCorrection();
    const settings = { ...analysed.settings, noteTiming: fitted };
    expect(actions).toEqual([
      { type: 'edit', settings },
      { type: 'render/started' },
      { type: 'render/succeeded', render: corrected },
    ]);
    expect(api.tune).toHaveBeenCalledWith({ analysisId: 'analysis-2', settings });
    expect(seen.saveStatus).toEqual([TIMING_LIMITED]);
    expect(attempted).toEqual([autoApplyKey(3, 'analysis-2', settings)]);
    expect(seen.working).toEqual([true, false, false]);
  });

  it('timing that already fits changes nothing before the render', async () => {
    api.resolveNoteTiming.mockResolvedValue(requested);
    api.tune.mockResolvedValue(corrected);
    const { flows, actions, seen } = harness(analysed);
    await flows.applyCorrection();
    expect(types(actions)).toEqual(['render/started', 'render/succeeded']);
    expect(seen.saveStatus).toEqual([]);
  });

  it('a failed timing check fails the apply and sends no render', async () => {
    const error = { code: 'invalid_input', operation: 'resolve_note_timing', message: 'Invalid note timing offset.' };
    api.resolveNoteTiming.mockRejectedValue(error);
    const { flows, actions, operation } = harness(analysed);
    await flows.applyCorrection();
    expect(actions).toEqual([{ type: 'render/failed', error }]);
    expect(api.tune).not.toHaveBeenCalled();
    expect(operation.current).toBe(false);
  });

  it('a cancelled render dispatches its cancel', async () => {
    api.tune.mockRejectedValue({ code: 'cancelled', operation: 'processing', message: 'Operation cancelled.' });
    const { flows, actions } = harness({ ...analysed, settings: initialSessionState.settings });
    await flows.applyCorrection();
    expect(api.resolveNoteTiming).not.toHaveBeenCalled();
    expect(types(actions)).toEqual(['render/started', 'render/cancelled']);
  });
});

describe('cancelling', () => {
  it('a failing cancel request turns the connection line to its error', async () => {
    api.cancel.mockRejectedValue('Command cancel_job not found');
    const { flows, seen } = harness(analysed);
    await act(async () => flows.cancelOperation());
    expect(seen.shell).toEqual([{ state: 'error', text: 'The desktop service could not be reached.' }]);
  });
});

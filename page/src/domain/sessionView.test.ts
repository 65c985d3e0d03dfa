import { describe, expect, it } from 'vitest';
import type { AppError, AudioMetadata, CorrectedAudio, PitchAnalysis } from './audio';
import { initialSessionState, sessionReducer, type SessionAction, type SessionState } from './session';
import { presentError, renderProblemText, sessionView } from './sessionView';

const audio: AudioMetadata = {
  assetId: 'asset-1',
  fileName: 'take.wav',
  format: 'wav',
  durationSeconds: 42,
  sampleRateHz: 48_000,
  channels: 1,
  bitDepth: 16,
};
const analysis: PitchAnalysis = {
  analysisId: 'analysis-2',
  assetId: 'asset-1',
  frames: [],
  notes: [],
  keyCandidates: [],
  warnings: [],
};
const render = (renderId: string): CorrectedAudio => ({
  renderId,
  assetId: 'asset-1',
  durationSeconds: 42,
  pitchFrames: [],
  timingMoves: [],
  correctedNotes: 0,
  peakGainDb: -3,
  warnings: [],
  noteGainEnvelopeVersion: 2,
});
const failure = (code: AppError['code'], operation: string, message = 'It broke.'): AppError => ({ code, operation, message });
const ALL = { import: true, analysis: true, tuning: true, playback: true, export: true };

function run(...actions: SessionAction[]): SessionState {
  return actions.reduce(sessionReducer, initialSessionState);
}
const connected: SessionAction = { type: 'capabilities', implemented: ALL };
const imported: SessionAction[] = [connected, { type: 'import/started', fileName: 'take.wav' }, { type: 'import/succeeded', audio }];
const analysed: SessionAction[] = [...imported, { type: 'analyse/started' }, { type: 'analyse/succeeded', analysis }];
const rendered: SessionAction[] = [...analysed, { type: 'render/started' }, { type: 'render/succeeded', render: render('render-3') }];

describe('presentError', () => {
  it.each([
    ['a browser-preview refusal', failure('desktop_required', 'import_audio'), 'Desktop app required'],
    ['an invalid export destination', failure('invalid_input', 'export_audio'), 'Choose a new WAV filename'],
    ['invalid correction settings', failure('invalid_input', 'tune_audio'), 'Check correction settings'],
    ['an unreadable import', failure('invalid_input', 'import_audio'), 'Unsupported or damaged recording'],
    ['an unknown track id', failure('invalid_input', 'vocal_tracks'), 'Unsupported or damaged recording'],
    ['a file failure', failure('io', 'export_audio'), 'File operation failed'],
    ['a cancel', failure('cancelled', 'processing'), 'Cancelled'],
    ['a second operation', failure('busy', 'processing'), 'Operation still running'],
    ['a command not in this build', failure('not_implemented', 'tune_audio'), 'Not available yet'],
    ['an internal failure', failure('internal', 'tune_audio'), 'Service unavailable'],
    ['an unreachable service', failure('backend_unavailable', 'app_status'), 'Service unavailable'],
  ])('titles %s', (_, error, title) => {
    expect(presentError(error)).toEqual({ title, detail: error.message });
  });
});

describe('sessionView stages', () => {
  it.each<[string, SessionAction[], string]>([
    ['nothing loaded', [], 'empty'],
    ['an import running', [connected, { type: 'import/started', fileName: 'a.wav' }], 'importing'],
    ['a recording without analysis', imported, 'imported'],
    ['an analysis running', [...imported, { type: 'analyse/started' }], 'analysing'],
    ['a failed analysis', [...imported, { type: 'analyse/started' }, { type: 'analyse/failed', error: failure('internal', 'analyse_audio') }], 'imported'],
    ['an analysis without render', analysed, 'analysed'],
    ['a first render running', [...analysed, { type: 'render/started' }], 'tuning'],
    ['a current render', rendered, 'review'],
    ['a render made stale by an edit', [...rendered, { type: 'edit', settings: { ...initialSessionState.settings, correctionAmount: 0.9 } }], 'tuning'],
    ['an export running', [...rendered, { type: 'export/started', phase: 'Writing' }], 'exporting'],
    ['an export written', [...rendered, { type: 'export/succeeded', result: { outputPath: '/o.wav', renderId: 'render-3' } }], 'exported'],
    ['a failed import over a loaded recording', [...analysed, { type: 'import/started', fileName: 'b.wav' }, { type: 'import/failed', error: failure('io', 'import_audio') }], 'error'],
  ])('%s reads %s', (_, actions, stage) => {
    expect(sessionView(run(...actions)).stage).toBe(stage);
  });
});

describe('sessionView renders and exports', () => {
  it('a failure after an earlier success keeps the render stale with the failure as its reason', () => {
    const view = sessionView(run(...rendered, { type: 'render/started' }, { type: 'render/failed', error: failure('internal', 'tune_audio', 'No memory.') }));
    expect(view.render).toMatchObject({
      kind: 'stale',
      reason: 'Correction failed: No memory. Playing the last successful correction.',
    });
    expect(renderProblemText(view.render)).toBe('No memory.');
    expect(view.exportState).toEqual({ kind: 'unavailable', reason: 'Re-render before exporting.' });
    expect(view.stage).toBe('tuning');
  });

  it('a cancel after an earlier success reads as cancelled and is no row problem', () => {
    const view = sessionView(run(...rendered, { type: 'render/started' }, { type: 'render/cancelled' }));
    expect(view.render).toMatchObject({ kind: 'stale', reason: 'Correction cancelled. Playing the last successful correction.' });
    expect(renderProblemText(view.render)).toBeNull();
  });

  it('a first render that failed is an error with nothing to export', () => {
    const view = sessionView(run(...analysed, { type: 'render/started' }, { type: 'render/failed', error: failure('invalid_input', 'tune_audio', 'Bad edit.') }));
    expect(view.render).toEqual({ kind: 'error', title: 'Check correction settings', detail: 'Bad edit.' });
    expect(renderProblemText(view.render)).toBe('Check correction settings: Bad edit.');
    expect(view.exportState).toEqual({ kind: 'unavailable', reason: 'No corrected recording to export yet.' });
    expect(view.stage).toBe('analysed');
  });

  it('an edit makes the render stale with the settings reason', () => {
    const view = sessionView(run(...rendered, { type: 'edit', settings: { ...initialSessionState.settings, correctionAmount: 0.9 } }));
    expect(view.render).toMatchObject({ kind: 'stale', reason: 'Settings or note decisions changed since this render.' });
  });

  it('a current render without the export capability cannot be exported', () => {
    const view = sessionView(run(...rendered, { type: 'capabilities', implemented: { ...ALL, export: false } }));
    expect(view.exportState).toEqual({ kind: 'unavailable', reason: 'Export is not available in this build yet.' });
    expect(view.stage).toBe('review');
    expect(sessionView(run(...rendered)).exportState).toEqual({ kind: 'ready' });
  });
});

describe('sessionView permissions', () => {
  it('while rendering, editing, undo, import and tuning are off and the transport stays on', () => {
    const edited = run(...rendered, { type: 'edit', settings: { ...initialSessionState.settings, correctionAmount: 0.9 } }, { type: 'render/started' });
    const view = sessionView(edited);
    expect([view.editing.enabled, view.tuningEnabled, view.importEnabled, view.editing.canUndo]).toEqual([false, false, false, false]);
    expect(view.transport.enabled).toBe(true);
    expect(view.transport.hasCorrected).toBe(true);
  });

  it('an analysis can be run once, and again after it failed', () => {
    expect(sessionView(run(...imported)).analyseEnabled).toBe(true);
    expect(sessionView(run(...analysed)).analyseEnabled).toBe(false);
    const failed = run(...imported, { type: 'analyse/started' }, { type: 'analyse/failed', error: failure('internal', 'analyse_audio') });
    expect(sessionView(failed).analyseEnabled).toBe(true);
    expect(sessionView(failed).analysis).toEqual({ kind: 'error', title: 'Service unavailable', detail: 'It broke.' });
    expect(sessionView(run(...imported, { type: 'capabilities', implemented: { ...ALL, analysis: false } })).analyseEnabled).toBe(false);
  });

  it('without capabilities nothing is enabled', () => {
    const view = sessionView(run(...imported.slice(1)));
    expect([view.importEnabled, view.analyseEnabled, view.transport.enabled]).toEqual([false, false, false]);
  });

  it('a failed import keeps the retained recording for the transport and the analysis', () => {
    const state = run(...analysed, { type: 'import/started', fileName: 'b.wav' }, { type: 'import/failed', error: failure('invalid_input', 'import_audio', 'Not a WAV.') });
    const view = sessionView(state);
    expect(view.recording).toEqual({ kind: 'error', title: 'Unsupported or damaged recording', detail: 'Not a WAV.', retained: audio });
    expect(view.transport.enabled).toBe(true);
    expect(view.transport.durationSeconds).toBe(42);
    expect(view.analysis.kind).toBe('ready');
  });

  it('the loop flag follows any loop range', () => {
    const looped = run(...rendered, { type: 'review/loop', loop: { startSeconds: 1, endSeconds: 2 } });
    expect(sessionView(looped).transport.loop).toBe(true);
    expect(sessionView(run(...rendered)).transport.loop).toBe(false);
  });

  it('the folded analysis replaces the analysis once it arrives, and the same object is handed out again', () => {
    const folded = { ...analysis, warnings: ['folded'] };
    const state = run(...analysed, { type: 'analyse/folded', analysisId: 'analysis-2', folded });
    const [first, again] = [sessionView(state).analysis, sessionView(state).analysis];
    expect(first).toMatchObject({ kind: 'ready', analysis: folded });
    expect(first.kind === 'ready' && again.kind === 'ready' && first.analysis === again.analysis).toBe(true);
  });
});

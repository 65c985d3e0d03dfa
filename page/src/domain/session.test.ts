import { describe, expect, it } from 'vitest';
import { recording, renderOf } from '../testing/sessions';
import type { AppError, AudioMetadata, CorrectedAudio, PitchAnalysis, PitchFrame, SungNote } from './audio';
import {
  HISTORY_LIMIT,
  canRedo,
  canUndo,
  effectiveAnalysis,
  initialSessionState,
  initialSettings,
  isRenderStale,
  refoldOverrides,
  sessionReducer,
  wireSettings,
  type SessionAction,
  type SessionState,
  type VocalSettings,
} from './session';

const audio: AudioMetadata = {
  assetId: 'asset-1',
  fileName: 'take.wav',
  format: 'wav',
  durationSeconds: 4,
  sampleRateHz: 44_100,
  channels: 1,
  bitDepth: 24,
};

const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);

function frames(from: number, to: number, midi: number): PitchFrame[] {
  const list: PitchFrame[] = [];
  for (let t = from; t < to - 1e-9; t += 0.02) list.push({ timeSeconds: Math.round(t * 100) / 100, frequencyHz: hz(midi), confidence: 0.9 });
  return list;
}

function analysisOf(notes: SungNote[], pitchFrames: PitchFrame[] = [], analysisId = 'analysis-1'): PitchAnalysis {
  return { analysisId, assetId: 'asset-1', frames: pitchFrames, notes, keyCandidates: [], warnings: [] };
}

function note(id: string, start: number, end: number, measuredMidi: number): SungNote {
  return { id, startSeconds: start, endSeconds: end, measuredMidi, suggestedMidi: Math.round(measuredMidi), confidence: 0.9 };
}

const renderRecord = (extra: Partial<CorrectedAudio> = {}): CorrectedAudio => ({ ...renderOf(recording(4)), ...extra });

const failure: AppError = { code: 'internal', operation: 'tune_audio', message: 'The audio operation could not finish. Please try again.' };

function run(state: SessionState, ...actions: SessionAction[]): SessionState {
  return actions.reduce(sessionReducer, state);
}

const ready = run(initialSessionState, { type: 'import/succeeded', audio });
const edit = (settings: Partial<VocalSettings>, group?: string): SessionAction => ({
  type: 'edit',
  settings: { ...ready.settings, ...settings },
  group,
});

describe('undo grouping', () => {
  it.each([
    { name: 'two edits of one group make one step', groups: ['amount', 'amount'], steps: 1 },
    { name: 'amount, speed, amount make three steps', groups: ['amount', 'speed', 'amount'], steps: 3 },
    { name: 'edits without a group are one step each', groups: [undefined, undefined], steps: 2 },
  ])('$name', ({ groups, steps }) => {
    const state = run(ready, ...groups.map((group, i) => edit({ correctionAmount: 0.1 * (i + 1) }, group)));
    expect(state.history.past).toHaveLength(steps);
  });

  it('undo after a merged group returns to the settings before its first edit', () => {
    const state = run(ready, edit({ correctionAmount: 0.6 }, 'amount'), edit({ correctionAmount: 0.7 }, 'amount'), { type: 'undo' });
    expect(state.settings).toBe(ready.settings);
    expect(canUndo(state)).toBe(false);
    expect(canRedo(state)).toBe(true);
  });

  it('an edit equal to the current settings still makes a step', () => {
    const state = run(ready, { type: 'edit', settings: ready.settings });
    expect(state.history.past).toEqual([ready.settings]);
  });

  it.each<{ name: string; between: SessionAction }>([
    { name: 'an undo', between: { type: 'undo' } },
    { name: 'a render start', between: { type: 'render/started' } },
  ])('the same group after $name starts a new step', ({ between }) => {
    const first = run(ready, edit({ correctionAmount: 0.6 }), edit({ correctionAmount: 0.7 }, 'amount'), between);
    const next = sessionReducer(first, edit({ correctionAmount: 0.8 }, 'amount'));
    expect(next.history.past.length).toBe(first.history.past.length + 1);
  });

  it('every edit empties the redo list, a merged one too', () => {
    const undone = run(ready, edit({ correctionAmount: 0.6 }, 'amount'), edit({ correctionSpeedMs: 50 }, 'speed'), { type: 'undo' });
    expect(undone.history.future).toHaveLength(1);
    // after an undo lastGroup is null, so group "speed" cannot merge; use a fresh group chain
    const merged = run(undone, edit({ correctionSpeedMs: 60 }, 'speed'), { type: 'undo' }, { type: 'undo' }, { type: 'redo' }, edit({ correctionAmount: 0.61 }, 'amount'));
    expect(merged.history.future).toEqual([]);
  });

  it('undo with nothing to undo, and redo with nothing to redo, return the identical state', () => {
    expect(sessionReducer(ready, { type: 'undo' })).toBe(ready);
    expect(sessionReducer(ready, { type: 'redo' })).toBe(ready);
  });

  it('redo restores the undone settings and keeps both lists consistent', () => {
    const edited = run(ready, edit({ correctionAmount: 0.9 }));
    const redone = run(edited, { type: 'undo' }, { type: 'redo' });
    expect(redone.settings).toBe(edited.settings);
    expect(redone.history.past).toEqual([ready.settings]);
    expect(redone.history.future).toEqual([]);
  });

  it('keeps at most the history limit, dropping the oldest step', () => {
    const past = Array.from({ length: HISTORY_LIMIT }, (_, i) => ({ ...initialSettings, correctionSpeedMs: i }));
    const full: SessionState = { ...ready, history: { past, future: [], lastGroup: null } };
    const next = sessionReducer(full, edit({ correctionAmount: 0.9 }));
    expect(next.history.past).toHaveLength(HISTORY_LIMIT);
    expect(next.history.past[0]).toBe(past[1]);
    expect(next.history.past[HISTORY_LIMIT - 1]).toBe(full.settings);
  });
});

describe('export state across edits', () => {
  const exported = run(ready, { type: 'export/succeeded', result: { outputPath: '/x.wav', renderId: 'render-1' } });

  it.each([
    { name: 'a marker change keeps a finished export', change: { markers: [{ id: 'm1', label: 'Verse', seconds: 1 }] }, kind: 'done' },
    { name: 'a correction amount change makes it idle', change: { correctionAmount: 0.9 }, kind: 'idle' },
    { name: 'a 0 dB note gain keeps it', change: { noteGain: [{ noteId: 'n', gainDb: 0 }] }, kind: 'done' },
  ])('$name', ({ change, kind }) => {
    expect(sessionReducer(exported, edit(change)).exportState.kind).toBe(kind);
  });
});

describe('refold of target overrides', () => {
  const folded = (measured: number) => analysisOf([note('n1', 0, 1, measured)]);
  const target = (midi: number, noteId = 'n1') => ({ mode: 'target' as const, noteId, midi });

  it.each([
    { name: 'a target of 70 follows the fold down to 58', measured: 57.2, midi: 70, expected: 58 },
    { name: 'a target of 45 follows the fold up to 57', measured: 57.2, midi: 45, expected: 57 },
    { name: 'a target 2 or less away stays', measured: 57.2, midi: 58, expected: 58 },
    { name: 'a target with no octave within 2 stays', measured: 50, midi: 70, expected: 70 },
    { name: 'a move out of 0..127 is not taken', measured: 127.5, midi: 117, expected: 117 },
  ])('$name', ({ measured, midi, expected }) => {
    const settings = { ...initialSettings, noteOverrides: [target(midi)] };
    expect(refoldOverrides(settings, folded(measured)).noteOverrides).toEqual([target(expected)]);
  });

  it('hands back the very same settings when nothing moved', () => {
    const settings = {
      ...initialSettings,
      noteOverrides: [target(70, 'gone'), { mode: 'unchanged' as const, noteId: 'n1' }],
    };
    expect(refoldOverrides(settings, folded(57.2))).toBe(settings);
  });

  it('keeps the order of the overrides and leaves settings whose splits no longer fit', () => {
    const settings = { ...initialSettings, noteOverrides: [target(58, 'n0'), target(70), target(60, 'n2')] };
    expect(refoldOverrides(settings, folded(57.2)).noteOverrides.map((o) => (o.mode === 'target' ? o.midi : -1))).toEqual([58, 58, 60]);
    const stale = { ...settings, noteSplits: [{ noteId: 'missing', atSeconds: 0.5 }] };
    expect(refoldOverrides(stale, folded(57.2))).toBe(stale);
  });

  it('measures split parts from the folded frames', () => {
    const analysis = analysisOf([note('n1', 0, 1, 69)], [...frames(0, 0.5, 57), ...frames(0.5, 1, 62)]);
    const settings = {
      ...initialSettings,
      noteSplits: [{ noteId: 'n1', atSeconds: 0.5 }],
      noteOverrides: [target(69, 'n1:a'), target(74, 'n1:b')],
    };
    expect(refoldOverrides(settings, analysis).noteOverrides).toEqual([target(57, 'n1:a'), target(62, 'n1:b')]);
  });

  it('analyse/folded refolds settings and history, and ignores another analysis', () => {
    const analysed = run(ready, { type: 'analyse/succeeded', analysis: folded(69) }, { type: 'edit/note', override: target(70) }, edit({ noteOverrides: [target(71)] }));
    const other = sessionReducer(analysed, { type: 'analyse/folded', analysisId: 'analysis-9', folded: folded(57.2) });
    expect(other).toBe(analysed);
    const refolded = sessionReducer(analysed, { type: 'analyse/folded', analysisId: 'analysis-1', folded: folded(57.2) });
    expect(refolded.settings.noteOverrides).toEqual([target(59)]);
    expect(refolded.history.past.map((s) => s.noteOverrides)).toEqual([[], [target(58)]]);
    expect(refolded.analysis).toMatchObject({ kind: 'ready', folded: folded(57.2) });
  });
});

describe('render staleness', () => {
  const gain = (gainDb: number) => [{ noteId: 'n1', gainDb }];
  const withRender = (settings: VocalSettings, version?: number): SessionState => ({
    ...ready,
    settings,
    render: { kind: 'done', render: renderRecord({ noteGainEnvelopeVersion: version }), settings },
  });

  it.each([
    { name: 'an older envelope with a −3 dB gain is stale though nothing changed', settings: { ...initialSettings, noteGain: gain(-3) }, version: undefined, stale: true },
    { name: 'an envelope of version 1 with a gain is stale', settings: { ...initialSettings, noteGain: gain(-3) }, version: 1, stale: true },
    { name: 'the same older render without gains is current', settings: initialSettings, version: undefined, stale: false },
    { name: 'an older render whose only gain is 0 dB is current', settings: { ...initialSettings, noteGain: gain(0) }, version: 1, stale: false },
    { name: 'a version-2 render with gains is current', settings: { ...initialSettings, noteGain: gain(-3) }, version: 2, stale: false },
  ])('$name', ({ settings, version, stale }) => {
    expect(isRenderStale(withRender(settings, version))).toBe(stale);
  });

  const base: VocalSettings = {
    ...initialSettings,
    noteGain: [{ noteId: 'a', gainDb: 1 }, { noteId: 'b', gainDb: 2 }],
    noteAttacks: [{ noteId: 'a', amount: 0.5, shiftCents: 0, durationMs: 80 }],
    noteSplits: [{ noteId: 'a', atSeconds: 1 }, { noteId: 'b', atSeconds: 2 }],
    noteOverrides: [{ mode: 'unchanged', noteId: 'b' }, { mode: 'target', noteId: 'a', midi: 60 }],
  };

  it.each<{ name: string; change: Partial<VocalSettings>; stale: boolean }>([
    { name: 'reordered note gains', change: { noteGain: [...base.noteGain!].reverse() }, stale: false },
    { name: 'an added 0 dB note gain', change: { noteGain: [...base.noteGain!, { noteId: 'c', gainDb: 0 }] }, stale: false },
    { name: 'an added attack with amount and shift 0', change: { noteAttacks: [...base.noteAttacks!, { noteId: 'c', amount: 0, shiftCents: 0, durationMs: 40 }] }, stale: false },
    { name: 'reordered overrides', change: { noteOverrides: [...base.noteOverrides].reverse() }, stale: false },
    { name: 'markers, chords and harmony lists', change: { markers: [{ id: 'm', label: 'A', seconds: 0 }], chords: [], harmonyChordNotes: ['a'] }, stale: false },
    { name: 'a changed correction amount', change: { correctionAmount: 0.51 }, stale: true },
    { name: 'reordered splits', change: { noteSplits: [...base.noteSplits!].reverse() }, stale: true },
    { name: 'a changed gain', change: { noteGain: [{ noteId: 'a', gainDb: 1.5 }, { noteId: 'b', gainDb: 2 }] }, stale: true },
  ])('$name: stale $stale', ({ change, stale }) => {
    const state = { ...withRender(base, 2), settings: { ...base, ...change } };
    expect(isRenderStale(state)).toBe(stale);
  });

  it('a render that is not done is never stale', () => {
    expect(isRenderStale({ ...ready, render: { kind: 'busy' } })).toBe(false);
  });
});

describe('wireSettings', () => {
  it('sends the non-zero gains sorted by note id and none of the page-only members', () => {
    const settings: VocalSettings = {
      ...initialSettings,
      markers: [{ id: 'm', label: 'A', seconds: 0 }],
      chords: [{ start: 0, end: 1, root: 0, quality: 'maj' }],
      harmonyChordNotes: ['b'],
      harmonyHoldNotes: ['d'],
      noteGain: [{ noteId: 'd', gainDb: 1.5 }, { noteId: 'a', gainDb: 0 }, { noteId: 'b', gainDb: -2 }],
    };
    const wire = wireSettings(settings);
    expect(wire.noteGain).toEqual([{ noteId: 'b', gainDb: -2 }, { noteId: 'd', gainDb: 1.5 }]);
    for (const member of ['markers', 'chords', 'harmonyChordNotes', 'harmonyHoldNotes']) expect(wire).not.toHaveProperty(member);
    expect(settings.noteGain).toHaveLength(3);
  });

  it('always sends noteGain and leaves other absent members absent', () => {
    const wire = wireSettings(initialSettings);
    expect(wire.noteGain).toEqual([]);
    expect(wire).not.toHaveProperty('noteSplits');
  });
});

describe('render attempts keep the last good render', () => {
  const done = run(ready, { type: 'render/started' }, { type: 'render/succeeded', render: renderRecord() });

  it('success stores the settings of that moment and switches review to corrected', () => {
    expect(done.render).toMatchObject({ kind: 'done', settings: ready.settings });
    expect(done.review.source).toBe('corrected');
  });

  it.each<{ name: string; end: SessionAction; issue: unknown }>([
    { name: 'failed', end: { type: 'render/failed', error: failure }, issue: { kind: 'failed', message: failure.message } },
    { name: 'cancelled', end: { type: 'render/cancelled' }, issue: { kind: 'cancelled' } },
  ])('a $name attempt puts the kept render back with an issue', ({ end, issue }) => {
    const state = run(done, { type: 'render/started' }, end);
    expect(state.render).toEqual({ kind: 'done', render: renderRecord(), settings: ready.settings, issue });
  });

  it('without a kept render a failure is an error and a cancel is cancelled', () => {
    expect(run(ready, { type: 'render/started' }, { type: 'render/failed', error: failure }).render).toEqual({ kind: 'error', error: failure });
    expect(run(ready, { type: 'render/started' }, { type: 'render/cancelled' }).render).toEqual({ kind: 'cancelled' });
  });

  it('a later success clears the issue', () => {
    const state = run(done, { type: 'render/started' }, { type: 'render/failed', error: failure }, { type: 'render/started' }, { type: 'render/succeeded', render: renderRecord({ renderId: 'render-2' }) });
    expect(state.render).not.toHaveProperty('issue');
  });
});

describe('imports and analyses', () => {
  it('a failed import keeps everything of the loaded recording and retains it', () => {
    const loaded = run(ready, edit({ correctionAmount: 0.8 }), { type: 'render/succeeded', render: renderRecord() });
    const failed = run(loaded, { type: 'import/started', fileName: 'next.wav' }, { type: 'import/failed', error: failure });
    expect(failed.source).toEqual({ kind: 'error', error: failure, retained: audio });
    expect([failed.analysis, failed.settings, failed.render, failed.history]).toEqual([loaded.analysis, loaded.settings, loaded.render, loaded.history]);
  });

  it('a cancelled import with nothing loaded before is empty again', () => {
    expect(run(initialSessionState, { type: 'import/started', fileName: null }, { type: 'import/cancelled' }).source).toEqual({ kind: 'empty' });
    expect(run(ready, { type: 'import/started', fileName: null }, { type: 'import/cancelled' }).source).toEqual({ kind: 'ready', audio });
  });

  it('a successful import keeps the correction choices and clears the per-song members', () => {
    const quantization = { enabled: true, bpm: 120, phaseSeconds: 0, subdivision: 4, strength: 0.5 };
    const edited = run(
      ready,
      { type: 'capabilities', implemented: { import: true, analysis: true, tuning: true, playback: true, export: false } },
      edit({
        correctionAmount: 0.8,
        quantization,
        keyOverride: { tonic: 'D', scale: 'minor' },
        markers: [{ id: 'm', label: 'A', seconds: 1 }],
        chords: [{ start: 0, end: 1, root: 2, quality: 'min' }],
        noteGain: [{ noteId: 'n', gainDb: 2 }],
        noteSplits: [{ noteId: 'n', atSeconds: 1 }],
        noteOverrides: [{ mode: 'unchanged', noteId: 'n' }],
      }),
    );
    const next = sessionReducer(edited, { type: 'import/succeeded', audio: { ...audio, assetId: 'asset-2' } });
    expect(next.settings).toMatchObject({ correctionAmount: 0.8, quantization, keyOverride: null, markers: [], noteGain: [], noteSplits: [], noteOverrides: [] });
    expect(next.settings).not.toHaveProperty('chords');
    expect(next.capabilities).toBe(edited.capabilities);
    expect(next.history.past).toEqual([]);
  });

  it('a successful analysis keeps key, markers and chords and empties per-note lists and history', () => {
    const key = { tonic: 'E' as const, scale: 'major' as const };
    const markers = [{ id: 'm', label: 'A', seconds: 1 }];
    const chords = [{ start: 0, end: 1, root: 4, quality: 'maj' as const }];
    const edited = run(ready, edit({ keyOverride: key, markers, chords, noteGain: [{ noteId: 'n', gainDb: 1 }], noteTiming: [{ noteId: 'n', offsetSeconds: 0.1 }] }));
    const analysed = sessionReducer(edited, { type: 'analyse/succeeded', analysis: analysisOf([]) });
    expect(analysed.settings).toMatchObject({ keyOverride: key, markers, chords, noteGain: [], noteTiming: [] });
    expect(analysed.history).toEqual({ past: [], future: [], lastGroup: null });
    expect(analysed.render).toEqual({ kind: 'none' });
    expect(analysed.source).toBe(edited.source);
  });
});

describe('effectiveAnalysis', () => {
  const analysis = analysisOf([note('n1', 0, 1, 60), note('n2', 1, 2, 62)], [...frames(0, 1, 60), ...frames(1, 2, 62)]);

  it('without splits and merges is the analysis itself', () => {
    expect(effectiveAnalysis(analysis, initialSettings)).toBe(analysis);
  });

  it('is memoised while the very same lists are held, and recomputed for new ones', () => {
    const settings = { ...initialSettings, noteMerges: [{ noteIds: ['n1', 'n2'] as [string, string] }] };
    const first = effectiveAnalysis(analysis, settings);
    expect(first.notes.map((n) => n.id)).toEqual(['n1+n2']);
    expect(effectiveAnalysis(analysis, { ...settings, correctionAmount: 1 })).toBe(first);
    const copy = { ...settings, noteMerges: [...settings.noteMerges] };
    expect(effectiveAnalysis(analysis, copy)).not.toBe(first);
  });

  it('falls back to the analysis when the lists no longer fit', () => {
    expect(effectiveAnalysis(analysis, { ...initialSettings, noteMerges: [{ noteIds: ['n2', 'n1'] }] })).toBe(analysis);
  });
});

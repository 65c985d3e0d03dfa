import { describe, expect, it } from 'vitest';
import type { HarmonyVoiceState } from './harmonyVoiceEngine';
import { newHarmonyVoice } from './harmonyVoice';
import { voiceInfoLines } from './rvcInfoText';

// The sentences the user reads, written out: a changed text must fail here.
const MODEL_MISMATCH = 'The saved voice does not match the connected model. Connect its original folder, or choose the connected voice below.';

const model = { modelKey: 'rvc1-0123456789abcdef', modelName: 'My voice' };
const native = newHarmonyVoice([], 2, 'h1');
const trained = { ...native, rvc: model };
const other = { ...native, rvc: { modelKey: 'rvc1-fedcba9876543210', modelName: 'Old voice' } };
const connected = { model, error: null, loading: false };
const state = (patch: Partial<HarmonyVoiceState> = {}): HarmonyVoiceState => ({
  id: 'h1',
  status: 'ready',
  samples: new Float32Array(2),
  buffer: null,
  peak: 0,
  peaks: [],
  updating: false,
  ...patch,
});

describe('voiceInfoLines', () => {
  it.each([
    ['the connection loading', trained, state(), { ...connected, loading: true }, 'loading', 'Checking saved connection'],
    ['a native voice', native, state(), connected, 'off', 'Native voice selected'],
    ['another model', other, state({ rvcStatus: 'error' }), connected, 'error', 'RVC needs attention'],
    ['a failed job', trained, state({ rvcStatus: 'error', rvcError: 'Broke.' }), connected, 'error', 'RVC needs attention'],
    ['converted', trained, state({ rvcStatus: 'ready' }), connected, 'ready', 'RVC audio ready'],
    ['converting', trained, state({ status: 'rendering', rvcStatus: 'rendering' }), connected, 'rendering', 'Loading or preparing RVC audio'],
    ['converting over earlier audio', trained, state({ status: 'rendering', updating: true, rvcStatus: 'rendering' }), connected, 'rendering', 'Updating changed audio'],
    ['waiting for the lead', trained, state({ status: 'waiting', samples: null }), connected, 'waiting', 'Waiting for the corrected lead'],
  ] as const)('%s', (_name, track, voice, setup, expectedState, headline) => {
    expect(voiceInfoLines(track, voice, setup)).toMatchObject({ state: expectedState, headline });
  });

  it('explains a mismatch, offers the connected voice and keeps the native audio note', () => {
    const lines = voiceInfoLines(other, state({ rvcStatus: 'error' }), connected);
    expect(lines).toMatchObject({ model: 'Model: Old voice.', voiceError: MODEL_MISMATCH, useConnected: true, useNative: true, nativeRemains: true });
    expect(voiceInfoLines(native, state(), { model: null, error: null, loading: false })).toMatchObject({
      model: 'Model: No model connected.',
      useConnected: false,
      useNative: false,
    });
  });

  it.each([
    [{ done: 2, total: 5, reused: 1, rendered: 1, silent: 0 }, '2 of 5 regions ready · 1 reused · 1 converted.'],
    [{ done: 5, total: 5, reused: 0, rendered: 0, silent: 0, cacheHit: true }, 'RVC audio restored from disk. No conversion needed.'],
  ])('progress %#', (rvcProgress, text) => {
    expect(voiceInfoLines(trained, state({ rvcStatus: 'rendering', rvcProgress }), connected).progress).toBe(text);
  });

  it.each([
    [{ sections: 4, reusedSections: 1, processedSeconds: 2.25, sourceKey: 's', cacheHit: false }, 'Harmony preparation: 1 of 4 regions reused · 2.3 seconds processed.'],
    [{ sections: 4, reusedSections: 4, processedSeconds: 0, sourceKey: 's', cacheHit: true }, 'Harmony audio restored from disk. No rendering needed.'],
  ])('native preparation %#', (nativeProcessing, text) => {
    expect(voiceInfoLines(native, state({ nativeProcessing }), connected).preparation).toBe(text);
  });
});

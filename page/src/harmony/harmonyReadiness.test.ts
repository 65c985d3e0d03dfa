import { describe, expect, it } from 'vitest';
import { exportedHarmonies, harmoniesHoldUpdate } from './harmonyReadiness';
import type { HarmonyVoiceState } from './harmonyVoiceEngine';
import { importedHarmonyVoice, newHarmonyVoice } from './harmonyVoice';

const generated = newHarmonyVoice([], 2, 'h1');
const imported = importedHarmonyVoice([], 'h2', { fileId: 'f1', fileName: 'take.wav' });
const state = (patch: Partial<HarmonyVoiceState>): HarmonyVoiceState => ({
  id: 'h1',
  status: 'ready',
  samples: new Float32Array(4),
  buffer: null,
  peak: 0,
  peaks: [],
  updating: false,
  ...patch,
});

describe('harmoniesHoldUpdate', () => {
  it.each([
    ['a ready voice', state({}), { inputs: true, scope: true }, false],
    ['a rendering voice', state({ status: 'rendering' }), { inputs: true, scope: true }, true],
    ['a voice converting', state({ rvcStatus: 'rendering' }), { inputs: true, scope: true }, true],
    ['a voice waiting for inputs it has', state({ status: 'waiting', samples: null }), { inputs: true, scope: true }, true],
    ['a voice waiting for a render that is not there', state({ status: 'waiting', samples: null }), { inputs: false, scope: true }, false],
    ['a failed voice', state({ status: 'error', samples: null }), { inputs: true, scope: true }, false],
  ] as const)('%s', (_name, given, has, holds) => {
    expect(harmoniesHoldUpdate([generated], [given], has)).toBe(holds);
  });

  it('an imported voice waits on the recording only', () => {
    const waiting = state({ id: 'h2', status: 'waiting', samples: null });
    expect(harmoniesHoldUpdate([imported], [waiting], { inputs: false, scope: true })).toBe(true);
    expect(harmoniesHoldUpdate([imported], [waiting], { inputs: true, scope: false })).toBe(false);
  });
});

describe('exportedHarmonies', () => {
  it('gives the unmuted voices in order with their ids, samples, pan and gain', () => {
    const samples = new Float32Array([0.5, 0.25]);
    const second = { ...newHarmonyVoice([generated], -2, 'h2'), levelDb: -60 };
    const states = [state({ id: 'h2', samples }), state({ samples: new Float32Array(2) })];
    expect(exportedHarmonies([{ ...generated, mute: true }, second], states)).toEqual({ ok: true, voices: [{ id: 'h2', samples, pan: second.pan, gain: 0 }] });
  });

  it.each([
    ['ready', state({}), true],
    ['converted', state({ rvcStatus: 'ready' }), true],
    ['still rendering', state({ status: 'rendering' }), false],
    ['without samples', state({ samples: null }), false],
    ['conversion failed', state({ rvcStatus: 'error', rvcError: 'x' }), false],
  ] as const)('an unmuted voice %s', (_name, given, ok) => {
    expect(exportedHarmonies([generated], [given]).ok).toBe(ok);
    expect(exportedHarmonies([{ ...generated, mute: true }], [given])).toEqual({ ok: true, voices: [] });
  });
});

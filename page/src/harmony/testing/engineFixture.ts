// A small lead for the engine tests: one second at 8 kHz, an analysis, a kept render's
// settings, and buffers that need no audio context.
import { initialSettings, type VocalSettings } from '../../domain/session';
import type { HarmonyInputs, LeadScope } from '../harmonyKeys';
import type { MakeBuffer } from '../voiceBuffers';

export const RATE = 8000;
export const scope: LeadScope = { assetId: 'asset-1', sampleRate: RATE, length: RATE };
export const settings: VocalSettings = { ...initialSettings };

export function inputsWith(patch: Partial<HarmonyInputs> = {}): HarmonyInputs {
  return {
    analysisId: 'analysis-1',
    renderId: 'render-1',
    settings,
    key: { tonic: 'A', scale: 'minor' },
    sampleRate: RATE,
    chords: [],
    chordNotes: [],
    holdNotes: [],
    ...patch,
  };
}

/** A buffer that only remembers its samples, where jsdom has no AudioBuffer. */
export const plainBuffer: MakeBuffer = (length, sampleRate) => {
  const data = new Float32Array(Math.max(1, length));
  return { length: data.length, sampleRate, getChannelData: () => data } as unknown as AudioBuffer;
};

/** Samples of one level throughout, a second long. */
export const level = (value: number, length = RATE) => new Float32Array(length).fill(value);

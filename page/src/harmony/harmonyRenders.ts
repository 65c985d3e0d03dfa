// The three core requests behind a voice's raw audio: a generated voice's render, an
// imported file's bytes, and an imported voice moved onto the chords. Each answers a result
// record; a failure becomes the message the voice shows, never a throw.
import { desktopApi, normalizeError } from '../backend/client';
import type { HarmonyStats } from '../domain/audio';
import type { HarmonyVoice } from './harmonyVoice';
import { toChordSpans } from '../chords/chordTheory';
import { audioChannels, type DecodedAudio } from '../roll/audioBuffers';
import type { HarmonyInputs, LeadScope } from './harmonyKeys';
import { activitySpans, type HarmonySpan } from './harmonySpans';
import type { DecodeAt } from './rvcRun';
import { floatWavSamples } from './voiceBuffers';

export const UNDECODABLE = 'This file could not be decoded as audio.';

export type RawResult =
  | { samples: Float32Array; nativeProcessing?: HarmonyStats }
  | { samples: Float32Array; phrases: HarmonySpan[]; lengthDifference: number }
  | { error: string };

export type MoveResult = { samples: Float32Array } | { error: string };

/** One channel as it is (the decoded audio's own, not a copy), several averaged sample by sample. */
export function mixToMono(decoded: DecodedAudio): Float32Array {
  const channels = audioChannels(decoded);
  if (channels.length === 1) return channels[0];
  const mono = new Float32Array(decoded.length);
  for (const channel of channels) for (let i = 0; i < mono.length; i += 1) mono[i] += channel[i];
  for (let i = 0; i < mono.length; i += 1) mono[i] /= channels.length;
  return mono;
}

/** The mono mix cut or padded with silence to the given length; a cut one is not copied. */
function fitted(decoded: DecodedAudio, length: number): Float32Array {
  const mono = mixToMono(decoded);
  if (mono.length >= length) return mono.subarray(0, length);
  const fit = new Float32Array(length);
  fit.set(mono);
  return fit;
}

/** An imported file laid on the lead: its length, its phrases, and how much longer it was. */
export function fitToLead(decoded: DecodedAudio, scope: LeadScope): { samples: Float32Array; phrases: HarmonySpan[]; lengthDifference: number } {
  const samples = fitted(decoded, scope.length);
  return { samples, phrases: activitySpans(samples, scope.sampleRate), lengthDifference: (decoded.length - scope.length) / scope.sampleRate };
}

const usesChords = (voice: HarmonyVoice, inputs: HarmonyInputs) => voice.followChords === true || inputs.chordNotes.length > 0;

export async function renderGenerated(voice: HarmonyVoice, inputs: HarmonyInputs, decode: DecodeAt): Promise<RawResult> {
  let nativeProcessing: HarmonyStats | undefined;
  try {
    const bytes = await desktopApi.renderHarmony(
      {
        rvcInput: voice.rvc !== undefined,
        analysisId: inputs.analysisId,
        settings: inputs.settings,
        key: inputs.key,
        steps: voice.steps,
        followChords: voice.followChords ?? false,
        chords: usesChords(voice, inputs) ? toChordSpans(inputs.chords) : [],
        chordNotes: [...inputs.chordNotes],
        holdNotes: [...inputs.holdNotes],
      },
      (stats) => {
        nativeProcessing = stats;
      },
    );
    // The core answers a mono float WAV at the lead's rate: its samples are used where they are.
    return { samples: floatWavSamples(bytes, inputs.sampleRate) ?? mixToMono(await decode(bytes, inputs.sampleRate)), nativeProcessing };
  } catch (failure) {
    return { error: normalizeError(failure, 'render_harmony').message };
  }
}

export async function fetchImported(fileId: string, scope: LeadScope, decode: DecodeAt): Promise<RawResult> {
  let bytes: ArrayBuffer;
  try {
    bytes = await desktopApi.harmonyFileAudio(fileId);
  } catch (failure) {
    return { error: normalizeError(failure, 'harmony_file_audio').message };
  }
  try {
    return fitToLead(await decode(bytes, scope.sampleRate), scope);
  } catch {
    return { error: UNDECODABLE };
  }
}

export async function moveOntoChords(
  voiceKey: string,
  samples: Float32Array,
  inputs: HarmonyInputs,
  scope: LeadScope,
  decode: DecodeAt,
): Promise<MoveResult> {
  try {
    const bytes = await desktopApi.alignImportedHarmony(
      { analysisId: inputs.analysisId, settings: inputs.settings, voiceKey, chords: toChordSpans(inputs.chords), chordNotes: [...inputs.chordNotes] },
      samples,
      scope.sampleRate,
    );
    return { samples: fitted(await decode(bytes, scope.sampleRate), scope.length) };
  } catch (failure) {
    return { error: normalizeError(failure, 'render_imported_harmony').message };
  }
}

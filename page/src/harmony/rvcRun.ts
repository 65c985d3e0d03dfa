// One conversion as the job queue runs it: the voice's native audio goes to the core as a
// mono float WAV with its hints, and the answer must be the same voice, sample for sample.
import { desktopApi } from '../backend/client';
import { encodeFloatWav } from '../backend/bodies';
import type { RvcProgress } from '../domain/audio';
import type { DecodedAudio } from '../roll/audioBuffers';
import type { RvcJob, RvcRun } from './rvcJobQueue';
import { floatWavSamples } from './voiceBuffers';

export const WRONG_SHAPE = 'RVC returned the wrong duration or channels.';

/** Decodes a WAV answer at the given rate (the webview's decoder resamples). */
export type DecodeAt = (bytes: ArrayBuffer, sampleRate: number) => Promise<DecodedAudio>;

export function rvcRunner(decode: DecodeAt, onProgress: (job: RvcJob, progress: RvcProgress) => void): RvcRun {
  return async (job, signal) => {
    const wav = encodeFloatWav([job.samples], job.sampleRate);
    const answer = await desktopApi.rvcHarmony(wav, job.modelKey, signal, job.hints, (progress) => onProgress(job, progress));
    // A mono float WAV at the voice's rate is used where it is; the decoder reads any other.
    const read = floatWavSamples(answer, job.sampleRate);
    const decoded = read === null ? await decode(answer, job.sampleRate) : null;
    if (decoded && decoded.numberOfChannels !== 1) throw new Error(WRONG_SHAPE);
    const samples = read ?? decoded!.getChannelData(0);
    if (samples.length !== job.samples.length) throw new Error(WRONG_SHAPE);
    return samples;
  };
}

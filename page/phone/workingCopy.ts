// Turning a picked audio file into the phone's working copy: its loudest channel alone,
// resampled by the browser to mono 32 kHz and written as a float WAV.
import { encodeFloatWav } from '../src/backend/bodies';
import { loadMediaDuration, type MediaForDuration } from '../src/importing/loadMediaDuration';

export const WORKING_RATE_HZ = 32_000;
export const MAX_IMPORT_BYTES = 134_217_728;
export const MAX_VOCAL_SECONDS = 300;
export const FILE_TOO_LARGE = 'Choose a file smaller than 128 MB.';
export const VOCAL_TOO_LONG = 'Phone edition supports vocals up to five minutes.';
/** Loudness is judged on every 16th sample: enough to tell a guide channel from the vocal. */
const LOUDNESS_STRIDE = 16;

export function loudestChannel(channels: readonly ArrayLike<number>[]): number {
  let best = 0;
  let bestEnergy = -1;
  channels.forEach((samples, index) => {
    let energy = 0;
    for (let i = 0; i < samples.length; i += LOUDNESS_STRIDE) energy += samples[i] * samples[i];
    if (energy > bestEnergy) {
      best = index;
      bestEnergy = energy;
    }
  });
  return best;
}

export function durationProblem(seconds: number): string | null {
  return seconds > 0 && seconds <= MAX_VOCAL_SECONDS ? null : VOCAL_TOO_LONG;
}

export interface WorkingCopyServices {
  context: BaseAudioContext;
  createMedia: () => MediaForDuration & { src: string; preload: string };
  createUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
  createOfflineContext: (frames: number) => OfflineAudioContext;
}

async function metadataDuration(file: Blob, services: WorkingCopyServices): Promise<number | null> {
  const url = services.createUrl(file);
  try {
    const element = services.createMedia();
    element.preload = 'metadata';
    element.src = url;
    const seconds = await loadMediaDuration(element, new AbortController().signal);
    return Number.isFinite(seconds) ? seconds : null;
  } catch {
    // A file the media element cannot open may still decode; the decoded length decides then.
    return null;
  } finally {
    services.revokeUrl(url);
  }
}

export async function makeWorkingCopy(file: Blob, services: WorkingCopyServices): Promise<Uint8Array> {
  if (file.size > MAX_IMPORT_BYTES) throw new Error(FILE_TOO_LARGE);
  // The file's own length is read first, so a long compressed file is refused undecoded.
  const stated = await metadataDuration(file, services);
  if (stated !== null) {
    const problem = durationProblem(stated);
    if (problem) throw new Error(problem);
  }
  const decoded = await services.context.decodeAudioData(await file.arrayBuffer());
  const problem = durationProblem(decoded.duration);
  if (problem) throw new Error(problem);
  const channels = Array.from({ length: decoded.numberOfChannels }, (_, c) => decoded.getChannelData(c));
  const chosen = channels[loudestChannel(channels)];
  const frames = Math.ceil(decoded.duration * WORKING_RATE_HZ);
  const offline = services.createOfflineContext(frames);
  const single = offline.createBuffer(1, chosen.length, decoded.sampleRate);
  single.copyToChannel(chosen, 0);
  const source = offline.createBufferSource();
  source.buffer = single;
  source.connect(offline.destination);
  source.start();
  const rendered = await offline.startRendering();
  return encodeFloatWav([rendered.getChannelData(0)], WORKING_RATE_HZ);
}

export function browserWorkingCopyServices(context: BaseAudioContext): WorkingCopyServices {
  return {
    context,
    createMedia: () => document.createElement('audio'),
    createUrl: (blob) => URL.createObjectURL(blob),
    revokeUrl: (url) => URL.revokeObjectURL(url),
    createOfflineContext: (frames) => new OfflineAudioContext(1, Math.max(1, frames), WORKING_RATE_HZ),
  };
}

// The instrumental's key and its alignment to the vocal, each analysed by itself whenever
// its recordings change. Both read the loudest channel of each recording.
import type { AlignmentResult } from '../analysis/alignment';
import type { BackingKeyResult } from '../analysis/backingKey';
import { startAlignmentWorker, startBackingKeyWorker } from '../analysis/workers';
import type { BackingKey } from '../vocal/keyCandidates';
import type { AlignmentAnalysis } from './AutoAlignPanel';
import { useAnalysisRun, type AnalysisJob } from './useAnalysisRun';

export const KEY_LIMIT_MS = 30_000;
export const ALIGNMENT_LIMIT_MS = 45_000;

/** A copy of the channel with the greatest sum of squares; the lower channel on a tie. */
export function loudestChannelCopy(buffer: AudioBuffer): Float32Array {
  let best = 0;
  let bestEnergy = -1;
  for (let c = 0; c < buffer.numberOfChannels; c += 1) {
    const data = buffer.getChannelData(c);
    let energy = 0;
    for (let i = 0; i < data.length; i += 1) energy += data[i] * data[i];
    if (energy > bestEnergy) {
      best = c;
      bestEnergy = energy;
    }
  }
  return buffer.getChannelData(best).slice();
}

const resultOf = <Result>(reply: unknown): Result | null => (reply as { result?: Result } | null)?.result ?? null;

const KEY_JOB: AnalysisJob<BackingKeyResult> = {
  start: startBackingKeyWorker,
  timeoutMs: KEY_LIMIT_MS,
  read: resultOf<BackingKeyResult>,
  message: ([backing]) => {
    const samples = loudestChannelCopy(backing);
    return [{ samples, sampleRate: backing.sampleRate }, [samples.buffer]];
  },
};

const ALIGNMENT_JOB: AnalysisJob<AlignmentResult> = {
  start: startAlignmentWorker,
  timeoutMs: ALIGNMENT_LIMIT_MS,
  read: resultOf<AlignmentResult>,
  message: ([vocal, backing]) => {
    const v = loudestChannelCopy(vocal);
    const b = loudestChannelCopy(backing);
    return [{ vocal: v, backing: b, sampleRate: vocal.sampleRate }, [v.buffer, b.buffer]];
  },
};

export function useBackingKey(backing: AudioBuffer | null): BackingKey {
  const { status, result, detect } = useAnalysisRun([backing], KEY_JOB);
  // Nothing cancels a key detection.
  return { status: status === 'cancelled' ? 'idle' : status, result, detect };
}

export function useAlignment(vocal: AudioBuffer | null, backing: AudioBuffer | null): AlignmentAnalysis {
  return useAnalysisRun([vocal, backing], ALIGNMENT_JOB);
}

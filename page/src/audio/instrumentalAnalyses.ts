// What the player starts on each instrumental it decodes: the beat grid in a worker of its
// own, the pair of recordings the key and alignment analyses watch, and the instrumental's
// waveform. A new instrumental run clears all of it and abandons a running detection.
import type { BeatGrid } from '../analysis/beatGrid';
import { startBeatGridWorker } from '../analysis/workers';
import { analysisRunner, type AnalysisRunner } from '../backing/analysisRun';
import { backingWaveform, type BackingWaveform } from '../roll/audioBuffers';

export const DEFAULT_BEATS_PER_BAR = 4;

/** The padded original and the instrumental as decoded (not aligned), at the context's rate. */
export interface AnalysisInputs {
  vocal: AudioBuffer;
  backing: AudioBuffer;
}

export interface InstrumentalAnalysisState {
  beatGrid: BeatGrid | null;
  detectingBeats: boolean;
  analysisInputs: AnalysisInputs | null;
  backingWaveformRecord: BackingWaveform | null;
}

export const NO_INSTRUMENTAL_ANALYSES: InstrumentalAnalysisState = Object.freeze({
  beatGrid: null,
  detectingBeats: false,
  analysisInputs: null,
  backingWaveformRecord: null,
});

const gridOf = (reply: unknown): BeatGrid | null => (reply as { grid?: BeatGrid } | null)?.grid ?? null;

export class InstrumentalAnalyses {
  private backing: AudioBuffer | null = null;
  private readonly beats: AnalysisRunner;

  constructor(
    private readonly sampleRate: number,
    private readonly publish: (patch: Partial<InstrumentalAnalysisState>) => void,
  ) {
    // Beat detection has no time limit: it ends with its reply or its worker's error.
    this.beats = analysisRunner({ start: startBeatGridWorker, timeoutMs: null, read: gridOf, onEnd: (grid) => publish({ beatGrid: grid, detectingBeats: false }) });
  }

  /** A new instrumental run begins: nothing of the last one stays. */
  clear(): void {
    this.beats.stop();
    this.backing = null;
    this.publish(NO_INSTRUMENTAL_ANALYSES);
  }

  /** The instrumental decoded from `bytes`: its waveform, the watched pair, and its beat. */
  decoded(assetId: string, bytes: ArrayBuffer, vocal: AudioBuffer, backing: AudioBuffer): void {
    this.backing = backing;
    this.publish({ analysisInputs: { vocal, backing }, backingWaveformRecord: backingWaveform(assetId, bytes, backing) });
    this.detectBeats();
  }

  detectBeats(beatsPerBar = DEFAULT_BEATS_PER_BAR): void {
    if (!this.backing) return;
    this.publish({ beatGrid: null, detectingBeats: true });
    const samples = this.backing.getChannelData(0).slice();
    this.beats.run({ samples, sampleRate: this.sampleRate, beatsPerBar }, [samples.buffer]);
  }

  close(): void {
    this.beats.stop();
    this.backing = null;
  }
}

// The song's chords detected from the aligned instrumental on the song's beat grid, with the
// lead's key as a hint. Detection starts by itself once everything it needs is there and no
// chords are stored yet, and again on request; after an error it waits to be asked. Chords
// come back in vocal time and are handed on in the instrumental's own time.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ChordGrid, DetectedChord } from '../analysis/chords';
import { startChordsWorker } from '../analysis/workers';
import { analysisRunner, type AnalysisRunner } from '../backing/analysisRun';
import type { MusicalKey } from '../domain/audio';
import type { SongChord } from '../domain/session';
import type { ChordDetectionStatus } from './ChordLane';
import { shiftChords } from './chordEdits';

export interface ChordDetectionInputs {
  /** The instrumental placed on the vocal's timeline, or null. */
  alignedBacking: () => AudioBuffer | null;
  backingReady: boolean;
  grid: ChordGrid | null;
  key: MusicalKey | null;
  offset: number;
  /** The lead has an analysis. */
  analysed: boolean;
  /** The stored chords; absent means never detected. */
  chords: readonly SongChord[] | undefined;
  /** Receives the detected chords in the instrumental's time. */
  onChords: (chords: SongChord[]) => void;
}

export interface ChordDetection {
  status: ChordDetectionStatus;
  /** Null while there is no aligned instrumental or no grid to detect on. */
  detect: (() => void) | null;
}

/** The plain average of the channels. */
export function monoMix(buffer: AudioBuffer): Float32Array {
  const out = new Float32Array(buffer.length);
  for (let c = 0; c < buffer.numberOfChannels; c += 1) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < out.length; i += 1) out[i] += data[i];
  }
  if (buffer.numberOfChannels > 1) for (let i = 0; i < out.length; i += 1) out[i] /= buffer.numberOfChannels;
  return out;
}

const chordsOf = (reply: unknown): DetectedChord[] | null => {
  const chords = (reply as { chords?: unknown } | null)?.chords;
  return Array.isArray(chords) ? (chords as DetectedChord[]) : null;
};

export function useChordDetection(inputs: ChordDetectionInputs): ChordDetection {
  const [status, setStatus] = useState<ChordDetectionStatus>('idle');
  const latest = useRef(inputs);
  latest.current = inputs;
  const runner = useRef<AnalysisRunner | null>(null);
  // The offset of the run's own request: the chords come back in the time it was made in.
  const runOffset = useRef(0);
  runner.current ??= analysisRunner<DetectedChord[]>({
    start: startChordsWorker,
    timeoutMs: null,
    read: chordsOf,
    onEnd: (chords) => {
      setStatus(chords ? 'idle' : 'error');
      if (chords) latest.current.onChords(shiftChords(chords, -runOffset.current));
    },
  });

  const detect = useCallback(() => {
    const { alignedBacking, grid, key, offset } = latest.current;
    const aligned = alignedBacking();
    if (!aligned || !grid) return;
    setStatus('detecting');
    runOffset.current = offset;
    const samples = monoMix(aligned);
    runner.current!.run({ samples, sampleRate: aligned.sampleRate, grid, key }, [samples.buffer]);
  }, []);

  const { backingReady, grid, analysed, chords } = inputs;
  const available = backingReady && grid !== null;
  useEffect(() => {
    if (available && analysed && chords === undefined && status === 'idle') detect();
  }, [available, analysed, chords, status, detect]);
  useEffect(() => () => runner.current!.stop(), []);

  return { status, detect: available ? detect : null };
}

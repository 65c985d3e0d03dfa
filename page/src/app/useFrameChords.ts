// The song's chords as the frame shows them in the piano roll's chord lane: stored in the
// instrumental's time, shown and edited in the vocal's (the offset added), detected from the
// aligned instrumental on the song's grid.
import { useMemo } from 'react';
import type { PitchAnalysis } from '../domain/audio';
import type { MixState } from '../domain/mixState';
import type { SongChord, VocalSettings } from '../domain/session';
import { chordGridFor } from '../backing/detectedGrid';
import type { ChordLaneProps } from '../chords/ChordLane';
import { shiftChords } from '../chords/chordEdits';
import { useChordDetection } from '../chords/useChordDetection';
import { meterOfView } from '../roll/meter';
import type { PianoView } from '../roll/viewGeometry';
import type { PlaybackEngine } from './usePlaybackEngine';

export type FrameChordLane = Omit<ChordLaneProps, 'start' | 'span' | 'beat' | 'gridLines'>;

export interface FrameChordInputs {
  settings: VocalSettings;
  analysed: PitchAnalysis | null;
  enabled: boolean;
  mix: MixState;
  playback: PlaybackEngine;
  pianoView: PianoView | null;
  onEdit: (settings: VocalSettings, group: string) => void;
}

/** The chord lane's inputs; none without chords or an instrumental to detect them from. */
export function useFrameChords({ settings, analysed, enabled, mix, playback, pianoView, onEdit }: FrameChordInputs): FrameChordLane | null {
  const offset = mix.offset;
  const beatsPerBar = meterOfView(pianoView).numerator;
  const barOffset = pianoView?.barOffsetBeats ?? 0;
  const grid = useMemo(
    () => chordGridFor(settings.quantization, playback.beatGrid, offset, beatsPerBar, barOffset),
    [settings.quantization, playback.beatGrid, offset, beatsPerBar, barOffset],
  );
  const songKey = settings.keyOverride ?? analysed?.keyCandidates[0]?.key ?? null;
  const store = (chords: SongChord[]) => onEdit({ ...settings, chords }, 'chords');
  const detection = useChordDetection({
    alignedBacking: playback.alignedBacking,
    backingReady: playback.backingReady,
    grid,
    key: songKey,
    offset,
    analysed: analysed !== null,
    chords: settings.chords,
    onChords: store,
  });
  const shown = useMemo(() => shiftChords(settings.chords ?? [], offset), [settings.chords, offset]);
  const present = Boolean(settings.chords?.length) || mix.backing !== null;
  const { status, detect } = detection;
  // One object while nothing it holds changes, so the roll can skip the frame's renders.
  return useMemo(
    () =>
      present
        ? {
            chords: shown,
            songKey,
            status,
            enabled,
            playhead: playback.currentPosition,
            onChange: (chords: SongChord[]) => onEdit({ ...settings, chords: shiftChords(chords, -offset) }, 'chords'),
            onDetect: detect ?? undefined,
          }
        : null,
    [present, shown, songKey, status, enabled, playback.currentPosition, onEdit, settings, offset, detect],
  );
}

// The page's player as the frame holds it: one player per loaded lead recording and song
// length, fed the frame's newest values at every render, its state published to the
// screens. The speed outlives a player; everything else starts over with a new one.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { AlignmentAnalysis } from '../backing/AutoAlignPanel';
import { useAlignment, useBackingKey } from '../backing/instrumentalAnalysisHooks';
import { stableJson } from '../domain/canonicalJson';
import { reuseBackingWaveform, type ShownBackingWaveform } from '../roll/audioBuffers';
import type { BackingKey } from '../vocal/keyCandidates';
import {
  initialPlaybackState,
  MIX_LOADING,
  PlaybackTransport,
  playbackReady,
  type PlaybackDeps,
  type PlaybackInputs,
  type PlaybackState,
} from '../audio/playbackTransport';

export interface PlaybackEngine extends PlaybackState {
  /** Playback can start: the mix runs, the side heard is decoded, and so is an instrumental. */
  ready: boolean;
  /** The engine error before the playback error. */
  error: string | null;
  playPause: () => void;
  pause: () => void;
  stop: () => void;
  seek: (seconds: number) => void;
  setSpeed: (speed: number) => void;
  currentPosition: (afterLatency?: boolean) => number;
  beginNotePreview: () => () => boolean;
  auditionNote: (bytes: ArrayBuffer, startSeconds: number, isCurrent: () => boolean) => Promise<boolean>;
  stopNotePreview: () => void;
  auditionOffset: (offsetSeconds: number, positionSeconds?: number) => void;
  alignedBacking: () => AudioBuffer | null;
  /** Starts beat detection on the instrumental again; 4 beats a bar when absent. */
  detectBeats: (beatsPerBar?: number) => void;
  /** The instrumental's key, analysed whenever a new instrumental is decoded. */
  backingKey: BackingKey;
  /** Where the instrumental sits against the vocal, analysed as the key is. */
  alignment: AlignmentAnalysis;
  /** The instrumental's waveform at the current offset, while it is the one in the mix. */
  backingWaveform: ShownBackingWaveform | null;
  editChainSlot: (target: string, slotId: string) => Promise<string>;
  snapshotChain: (target: string) => Promise<Record<string, string> | null>;
  reloadChain: (target: string) => Promise<void>;
  setPluginError: (text: string | null) => void;
}

// The mix reports its meters ten times a second even while paused, where they stay the same:
// a report that changes nothing must not render the whole frame again.
const changesNothing = (was: PlaybackState, patch: Partial<PlaybackState>) =>
  (Object.keys(patch) as (keyof PlaybackState)[]).every((key) =>
    key === 'mixMeters' ? stableJson(was.mixMeters) === stableJson(patch.mixMeters) : Object.is(was[key], patch[key]),
  );

export function usePlaybackEngine(assetId: string | null, inputs: PlaybackInputs, deps: PlaybackDeps): PlaybackEngine {
  const speed = useRef(1);
  const [state, setState] = useState<PlaybackState>(() => initialPlaybackState(speed.current));
  const player = useRef<PlaybackTransport | null>(null);
  const latest = useRef(inputs);
  latest.current = inputs;
  const duration = inputs.mix.durationSeconds;

  useEffect(() => {
    if (assetId === null) {
      setState(initialPlaybackState(speed.current));
      return;
    }
    // The player publishes from its constructor on: patches count once it is the current one.
    let made: PlaybackTransport | null = null;
    const publish = (patch: Partial<PlaybackState>) => {
      if (made === null || player.current !== made) return;
      if (patch.speed !== undefined) speed.current = patch.speed;
      setState((was) => (changesNothing(was, patch) ? was : { ...was, ...patch }));
    };
    made = new PlaybackTransport(assetId, latest.current, speed.current, deps, publish);
    const mine = made;
    setState(mine.snapshot);
    player.current = mine;
    return () => {
      player.current = null;
      mine.close();
    };
  }, [assetId, duration, deps]);

  useLayoutEffect(() => {
    player.current?.setInputs(inputs);
  });

  const playPause = useCallback(() => void player.current?.playPause(), []);
  const pause = useCallback(() => player.current?.pause(), []);
  const stop = useCallback(() => player.current?.stop(), []);
  const seek = useCallback((seconds: number) => player.current?.seek(seconds), []);
  const setSpeed = useCallback((value: number) => player.current?.setSpeed(value), []);
  const currentPosition = useCallback((afterLatency?: boolean) => player.current?.currentPosition(afterLatency) ?? 0, []);
  const beginNotePreview = useCallback(() => {
    const current = player.current;
    return current ? current.beginNotePreview() : () => false;
  }, []);
  const auditionNote = useCallback(
    (bytes: ArrayBuffer, startSeconds: number, isCurrent: () => boolean) =>
      player.current ? player.current.auditionNote(bytes, startSeconds, isCurrent) : Promise.resolve(false),
    [],
  );
  const stopNotePreview = useCallback(() => player.current?.stopNotePreview(), []);
  const auditionOffset = useCallback(
    (offsetSeconds: number, positionSeconds?: number) => void player.current?.auditionOffset(offsetSeconds, positionSeconds),
    [],
  );
  const alignedBacking = useCallback(() => player.current?.alignedBacking() ?? null, []);
  const detectBeats = useCallback((beatsPerBar?: number) => player.current?.detectBeats(beatsPerBar), []);
  const backingKey = useBackingKey(state.analysisInputs?.backing ?? null);
  const alignment = useAlignment(state.analysisInputs?.vocal ?? null, state.analysisInputs?.backing ?? null);
  const backingWaveform = useMemo(
    () => reuseBackingWaveform(state.backingWaveformRecord, assetId, inputs.mix.backing?.bytes, inputs.mix.offset),
    [state.backingWaveformRecord, assetId, inputs.mix.backing?.bytes, inputs.mix.offset],
  );
  const editChainSlot = useCallback(
    (target: string, slotId: string) => (player.current ? player.current.editChainSlot(target, slotId) : Promise.reject(new Error(MIX_LOADING))),
    [],
  );
  const snapshotChain = useCallback((target: string) => player.current?.snapshotChain(target) ?? Promise.resolve(null), []);
  const reloadChain = useCallback((target: string) => player.current?.reloadChain(target) ?? Promise.resolve(), []);
  const setPluginError = useCallback((text: string | null) => player.current?.setPluginError(text), []);

  const ready = playbackReady(state, inputs.mix, inputs.source === 'corrected');
  return {
    ...state,
    ready,
    error: state.engineError ?? state.playbackError,
    playPause,
    pause,
    stop,
    seek,
    setSpeed,
    currentPosition,
    beginNotePreview,
    auditionNote,
    stopNotePreview,
    auditionOffset,
    alignedBacking,
    detectBeats,
    backingKey,
    alignment,
    backingWaveform,
    editChainSlot,
    snapshotChain,
    reloadChain,
    setPluginError,
  };
}

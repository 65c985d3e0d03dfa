// The phone's one player: a buffer source through a short gain ramp, so starts never click,
// with its position refreshed for the roll and the clock while it sounds.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ReviewLoop } from '../src/domain/session';
import { livePosition, type PlayAnchor } from './playbackPosition';

const START_AHEAD_S = 0.015;
const RAMP_S = 0.008;
const REFRESH_MS = 50;

export interface PlayRequest {
  buffer: AudioBuffer;
  /** Vocal time shown at the buffer's start (a preview's place in the vocal), else 0. */
  bufferStart: number;
  from: number;
  loop: ReviewLoop | null;
  preview: boolean;
  duration: number;
  onEnded: () => void;
}

export function usePhonePlayer() {
  const contextRef = useRef<AudioContext | null>(null);
  const sourceRef = useRef<AudioBufferSourceNode | null>(null);
  const anchorRef = useRef<(PlayAnchor & { duration: number }) | null>(null);
  const positionRef = useRef(0);
  const [position, setPositionState] = useState(0);
  const [playing, setPlaying] = useState(false);

  const audioContext = useCallback(() => {
    contextRef.current ??= new AudioContext();
    return contextRef.current;
  }, []);

  const setPosition = useCallback((seconds: number) => {
    positionRef.current = seconds;
    setPositionState(seconds);
  }, []);

  const current = useCallback(() => {
    const anchor = anchorRef.current;
    const context = contextRef.current;
    if (!anchor || !context) return positionRef.current;
    return livePosition(anchor, context.currentTime, anchor.duration);
  }, []);

  const stop = useCallback(
    (keepPosition: boolean) => {
      const source = sourceRef.current;
      if (keepPosition && source) setPosition(current());
      if (source) {
        source.onended = null;
        try {
          source.stop();
        } catch {
          // A source that never started or already ended has nothing to stop.
        }
        source.disconnect();
      }
      sourceRef.current = null;
      anchorRef.current = null;
      setPlaying(false);
    },
    [current, setPosition],
  );

  const play = useCallback(
    (request: PlayRequest) => {
      stop(false);
      const context = audioContext();
      context.resume().catch(() => undefined);
      const gain = context.createGain();
      const source = context.createBufferSource();
      source.buffer = request.buffer;
      source.connect(gain).connect(context.destination);
      const start = context.currentTime + START_AHEAD_S;
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(1, start + RAMP_S);
      const loop = !request.preview ? request.loop : null;
      if (loop) {
        source.loop = true;
        source.loopStart = loop.startSeconds;
        source.loopEnd = loop.endSeconds;
      }
      const offsetInBuffer = Math.min(Math.max(request.from - request.bufferStart, 0), Math.max(0, request.buffer.duration - 0.001));
      source.onended = () => {
        if (sourceRef.current !== source) return;
        sourceRef.current = null;
        anchorRef.current = null;
        source.disconnect();
        gain.disconnect();
        setPlaying(false);
        if (!request.preview) setPosition(request.duration);
        request.onEnded();
      };
      source.start(start, offsetInBuffer);
      sourceRef.current = source;
      anchorRef.current = { start, offset: request.bufferStart + offsetInBuffer, preview: request.preview, loop, duration: request.duration };
      setPlaying(true);
    },
    [audioContext, setPosition, stop],
  );

  useEffect(() => {
    if (!playing) return undefined;
    const timer = setInterval(() => setPositionState(current()), REFRESH_MS);
    return () => clearInterval(timer);
  }, [playing, current]);

  useEffect(
    () => () => {
      stop(false);
      contextRef.current?.close().catch(() => undefined);
      contextRef.current = null;
    },
    [stop],
  );

  return { audioContext, play, stop, position, setPosition, playing, current };
}

// The singers' audio as the frame plays and draws it: one run whenever what a run depends on
// changes; a newer run or the frame's end makes an older run's results disappear.
import { useEffect, useRef, useState } from 'react';
import { desktopApi, normalizeError } from '../../backend/client';
import type { SingerTrack } from '../../vocal/singerTrack';
import { describeSingers, SingerAudioCache, type PlaySource, type SingerAudioDeps, type SingerBuffer } from './singerAudio';

export interface SingerAudio {
  buffers: readonly SingerBuffer[];
  loading: boolean;
  error: string | null;
}

const NO_BUFFERS: readonly SingerBuffer[] = Object.freeze([]);
const IDLE: SingerAudio = Object.freeze({ buffers: NO_BUFFERS, loading: false, error: null });

export const productSingerAudioDeps: SingerAudioDeps = Object.freeze({
  originalAudio: (assetId: string) => desktopApi.originalAudio({ assetId }),
  correctedAudio: (renderId: string) => desktopApi.correctedAudio({ renderId }),
  createContext: (sampleRate: number) => new OfflineAudioContext(1, 1, sampleRate),
});

export function useSingerAudio(
  tracks: readonly SingerTrack[],
  sampleRate: number | undefined,
  songSeconds: number,
  source: PlaySource,
  deps: SingerAudioDeps = productSingerAudioDeps,
): SingerAudio {
  const [state, setState] = useState<SingerAudio>(IDLE);
  const cache = useRef<SingerAudioCache | null>(null);
  cache.current ??= new SingerAudioCache(deps);
  const descriptions = describeSingers(tracks, source);
  const key = JSON.stringify([descriptions, sampleRate ?? null, songSeconds]);
  const latest = useRef(descriptions);
  latest.current = descriptions;

  useEffect(() => {
    const loader = cache.current!;
    if (sampleRate === undefined || latest.current.length === 0) {
      loader.clear();
      setState(IDLE);
      return;
    }
    let current = true;
    setState((was) => (was.loading && was.error === null ? was : { ...was, loading: true, error: null }));
    loader.run(latest.current, sampleRate, songSeconds, () => current).then(
      (buffers) => {
        if (buffers && current) setState({ buffers, loading: false, error: null });
      },
      (failure: unknown) => {
        if (current) setState({ buffers: NO_BUFFERS, loading: false, error: normalizeError(failure, 'vocal_audio').message });
      },
    );
    return () => {
      current = false;
    };
  }, [key]);

  return state;
}

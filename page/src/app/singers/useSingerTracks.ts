// The further singers' tracks and their long operations: import, analysis, apply and removal.
// They share the frame's operation flag with the lead's flows and the session flows, so one
// long operation runs at a time; each reads the singer from the newest list once it starts.
import { useCallback, useMemo, useRef, useState, type RefObject } from 'react';
import { desktopApi, normalizeError } from '../../backend/client';
import type { AudioMetadata, ImplementedFeatures } from '../../domain/audio';
import { currentAudio, type SessionAction, type VocalSettings } from '../../domain/session';
import {
  changeSinger,
  createSingerTrack,
  dispatchToSinger,
  MAX_SINGERS,
  newSingerId,
  type SingerPatch,
  type SingerTrack,
} from '../../vocal/singerTrack';
import { failed } from '../leadFlows';

const NO_TRACKS: readonly SingerTrack[] = Object.freeze([]);

export interface SingerTracks {
  tracks: readonly SingerTrack[];
  /** Replaces the list: a lead import empties it, an opened session fills it. */
  setTracks: (tracks: readonly SingerTrack[]) => void;
  /** A singer's operation is the one running. */
  busy: boolean;
  /** Why the last import or removal failed. */
  error: string | null;
  dispatch: (id: string, action: SessionAction) => void;
  change: (id: string, patch: SingerPatch) => void;
  /** The new singer's id, or null when nothing was added. */
  importTrack: (path: string, capabilities: ImplementedFeatures, leadSettings: VocalSettings) => Promise<string | null>;
  analyse: (id: string) => Promise<void>;
  /** True once the apply has run, whatever came of it; false when it was refused before it started. */
  tune: (id: string) => Promise<boolean>;
  remove: (id: string) => Promise<void>;
}

/** The core's side of the singers' operations; the frame passes the backend client. */
export interface SingerBackend {
  importVocalTrack: (request: { id: string; sourcePath: string }) => Promise<AudioMetadata>;
  removeVocalTrack: (id: string) => Promise<unknown>;
  analyse: typeof desktopApi.analyse;
  resolveNoteTiming: typeof desktopApi.resolveNoteTiming;
  tune: typeof desktopApi.tune;
}

export function useSingerTracks(operation: RefObject<boolean>, backend: SingerBackend = desktopApi): SingerTracks {
  const [tracks, setList] = useState<readonly SingerTrack[]>(NO_TRACKS);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(tracks);

  // The holder is written with the list, so an operation after an await reads the newest one
  // even before the frame has drawn it.
  const update = useCallback((next: (was: readonly SingerTrack[]) => readonly SingerTrack[]) => {
    latest.current = next(latest.current);
    setList(latest.current);
  }, []);
  const setTracks = useCallback((list: readonly SingerTrack[]) => update(() => list), [update]);
  const dispatch = useCallback((id: string, action: SessionAction) => update((was) => dispatchToSinger(was, id, action)), [update]);
  const change = useCallback((id: string, patch: SingerPatch) => update((was) => changeSinger(was, id, patch)), [update]);

  /** Runs one long operation under the shared flag; false when another one holds it. */
  const exclusive = useCallback(
    async (work: () => Promise<void>): Promise<boolean> => {
      if (operation.current) return false;
      operation.current = true;
      setBusy(true);
      setError(null);
      try {
        await work();
      } finally {
        operation.current = false;
        setBusy(false);
      }
      return true;
    },
    [operation],
  );

  const importTrack = useCallback(
    async (path: string, capabilities: ImplementedFeatures, leadSettings: VocalSettings) => {
      if (operation.current || latest.current.length >= MAX_SINGERS) return null;
      let added: string | null = null;
      await exclusive(async () => {
        const id = newSingerId();
        try {
          const audio = await backend.importVocalTrack({ id, sourcePath: path });
          update((was) => [...was, createSingerTrack(id, audio, capabilities, leadSettings)]);
          added = id;
        } catch (failure) {
          const problem = normalizeError(failure, 'import_vocal_track');
          // The user stopped it: nothing failed, so nothing is reported.
          if (problem.code !== 'cancelled') setError(problem.message);
        }
      });
      return added;
    },
    [operation, exclusive, update, backend],
  );

  const analyse = useCallback(
    async (id: string) => {
      const audio = currentSinger(latest.current, id)?.session;
      const assetId = audio ? currentAudio(audio)?.assetId : undefined;
      if (!assetId) return;
      await exclusive(async () => {
        dispatch(id, { type: 'analyse/started' });
        try {
          dispatch(id, { type: 'analyse/succeeded', analysis: await backend.analyse({ assetId }) });
        } catch (failure) {
          dispatch(id, failed('analyse', normalizeError(failure, 'analyse_audio')));
        }
      });
    },
    [exclusive, dispatch, backend],
  );

  const tune = useCallback(
    async (id: string) => {
      const session = currentSinger(latest.current, id)?.session;
      if (session?.analysis.kind !== 'ready') return false;
      const analysisId = session.analysis.analysis.analysisId;
      return exclusive(async () => {
        // The newest settings once the flag is held: an edit may have landed since the click.
        let settings = currentSinger(latest.current, id)?.session.settings ?? session.settings;
        try {
          if ((settings.noteTiming ?? []).length > 0) {
            settings = { ...settings, noteTiming: await backend.resolveNoteTiming({ analysisId, settings }) };
            dispatch(id, { type: 'edit', settings });
          }
          dispatch(id, { type: 'render/started' });
          dispatch(id, { type: 'render/succeeded', render: await backend.tune({ analysisId, settings }) });
        } catch (failure) {
          dispatch(id, failed('render', normalizeError(failure, 'tune_audio')));
        }
      });
    },
    [exclusive, dispatch, backend],
  );

  const remove = useCallback(
    async (id: string) => {
      await exclusive(async () => {
        try {
          await backend.removeVocalTrack(id);
          update((was) => was.filter((track) => track.id !== id));
        } catch (failure) {
          setError(normalizeError(failure, 'remove_vocal_track').message);
        }
      });
    },
    [exclusive, update, backend],
  );

  return useMemo(
    () => ({ tracks, setTracks, busy, error, dispatch, change, importTrack, analyse, tune, remove }),
    [tracks, setTracks, busy, error, dispatch, change, importTrack, analyse, tune, remove],
  );
}

const currentSinger = (tracks: readonly SingerTrack[], id: string) => tracks.find((track) => track.id === id);

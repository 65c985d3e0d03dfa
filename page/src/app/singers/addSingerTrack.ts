// Adding a singer's track from the screen: a typed path or the native dialog's choice, with
// playback paused, becomes a new singer that the piano roll then shows.
import { useCallback, useRef, type RefObject } from 'react';
import { normalizeError } from '../../backend/client';
import { filePickers } from '../../backend/filePickers';
import { currentAudio, type SessionState } from '../../domain/session';
import type { FrameAction } from '../frameState';
import type { SingerTracks } from './useSingerTracks';

export interface AddSingerInputs {
  lead: SessionState;
  importTrack: SingerTracks['importTrack'];
  operation: RefObject<boolean>;
  frame: (action: FrameAction) => void;
  pause: () => void;
  setEdited: (id: string | null) => void;
  pickVocalFile?: () => Promise<string | null>;
}

export type AddSingerTrack = (path?: string) => Promise<void>;

export function useAddSingerTrack(inputs: AddSingerInputs): AddSingerTrack {
  const latest = useRef(inputs);
  latest.current = inputs;
  return useCallback(async (typed?: string) => {
    const { lead, operation, frame } = latest.current;
    if (operation.current || currentAudio(lead) === null) return;
    let path = typed ?? null;
    if (path === null) {
      frame({ type: 'blocking', on: true });
      try {
        path = await (latest.current.pickVocalFile ?? filePickers.pickVocalFile)();
      } catch (failure) {
        frame({ type: 'session-error', text: normalizeError(failure, 'import_vocal_track').message });
      } finally {
        frame({ type: 'blocking', on: false });
      }
      if (!path) return;
    }
    const now = latest.current;
    now.pause();
    const id = await now.importTrack(path, now.lead.capabilities, now.lead.settings);
    if (id === null) return;
    latest.current.setEdited(id);
    latest.current.frame({ type: 'workspace', view: 'piano' });
  }, []);
}

// Auditions of just-edited notes: each request asks the core for a rendered preview, and only
// the latest request may play, and only while nothing about it has moved on (the settings,
// the enabled flag, or another playback action revoking the engine's permission).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { desktopApi, normalizeError } from '../backend/client';
import { stableJson } from '../domain/canonicalJson';
import type { VocalSettings } from '../domain/session';
import { NotePreviewQueue } from './NotePreviewQueue';
import { readPreviewReply } from './previewReply';

/** What the hook needs of the playback engine. */
export interface NotePreviewPlayback {
  /** Pauses playback and returns a check that stays true until another playback action. */
  beginNotePreview: () => () => boolean;
  /** Plays the audition at its place on the recording while mayPlay holds; true if it plays. */
  auditionNote: (wav: ArrayBuffer, startSeconds: number, mayPlay: () => boolean) => Promise<boolean>;
  /** Stops playback only if a preview is sounding. */
  stopNotePreview: () => void;
}

export type NotePreviewStatus = 'idle' | 'preparing' | 'ready' | 'error';

export interface NotePreviewRequest {
  analysisId: string;
  noteIds: string[];
  settings: VocalSettings;
  scope: string;
  allowed: () => boolean;
}

export interface NotePreview {
  request: (ids: string | readonly string[], settings: VocalSettings) => void;
  cancel: () => void;
  status: NotePreviewStatus;
  error: string;
}

const previewScope = (analysisId: string | null, settings: VocalSettings) => stableJson([analysisId, settings]);

export function useNotePreview(
  analysisId: string | null,
  settings: VocalSettings,
  enabled: boolean,
  playback: NotePreviewPlayback,
): NotePreview {
  const [status, setStatus] = useState<NotePreviewStatus>('idle');
  const [error, setError] = useState('');
  // The frame renders often (meters, clock); the settings' text is made once per settings value.
  const scope = useMemo(() => previewScope(analysisId, settings), [analysisId, settings]);
  const lastScope = useRef<string | null>(null);
  // What the running job compares against when its reply arrives: the latest render's values.
  const live = useRef({ scope, enabled, playback });
  useLayoutEffect(() => {
    live.current = { scope, enabled, playback };
  });

  const [queue] = useState(
    () =>
      new NotePreviewQueue<NotePreviewRequest>(
        async (value, isCurrent) => {
          const reply = await desktopApi.previewNote({
            analysisId: value.analysisId,
            noteIds: value.noteIds,
            settings: value.settings,
          });
          const mayPlay = () =>
            isCurrent() && live.current.enabled && live.current.scope === value.scope && value.allowed();
          if (!mayPlay()) {
            if (isCurrent()) setStatus('idle');
            return;
          }
          const { startSeconds, wav } = readPreviewReply(reply);
          const plays = await live.current.playback.auditionNote(wav, startSeconds, mayPlay);
          if (isCurrent()) setStatus(plays ? 'ready' : 'idle');
        },
        (failure) => {
          setStatus('error');
          setError(failure instanceof Error ? failure.message : normalizeError(failure, 'preview_note').message);
        },
      ),
  );

  const cancel = useCallback(() => {
    queue.cancel();
    live.current.playback.stopNotePreview();
    lastScope.current = null;
    setStatus('idle');
  }, [queue]);

  const request = useCallback(
    (ids: string | readonly string[], requested: VocalSettings) => {
      const noteIds = [...new Set(typeof ids === 'string' ? [ids] : ids)];
      if (analysisId === null || !live.current.enabled || noteIds.length === 0) return;
      const requestScope = previewScope(analysisId, requested);
      lastScope.current = requestScope;
      setError('');
      setStatus('preparing');
      const allowed = live.current.playback.beginNotePreview();
      queue.submit({ analysisId, noteIds, settings: requested, scope: requestScope, allowed });
    },
    [analysisId, queue],
  );

  const wasEnabled = useRef(enabled);
  useEffect(() => {
    const disabledNow = wasEnabled.current && !enabled;
    wasEnabled.current = enabled;
    if (disabledNow || (lastScope.current !== null && lastScope.current !== scope)) cancel();
  }, [enabled, scope, cancel]);

  useEffect(() => () => queue.cancel(), [queue]);

  return { request, cancel, status, error };
}

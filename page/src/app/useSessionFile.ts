// The frame's session file: its fingerprints and unsaved-changes test, the save and open
// flows, the autosave, the reopen at start and the seek to an opened session's position.
import { useEffect } from 'react';
import { hasDesktopShell } from '../backend/client';
import { currentAudio, type SessionState } from '../domain/session';
import { leadIds } from '../domain/sessionUi';
import { singerRefs } from '../vocal/singerTrack';
import { useAutosave } from './autosave';
import { LastSessionStore } from './lastSession';
import { useReopenLast } from './reopenLast';
import { hasUnsavedChanges, useSessionWriter } from './sessionFingerprint';
import { useSessionFiles, type SessionFilesInputs } from './sessionFiles';
import type { PlaybackEngine } from './usePlaybackEngine';

export interface SessionFileInputs extends Omit<SessionFilesInputs, 'writer' | 'playback'> {
  playback: PlaybackEngine;
  reopenAtStart: boolean;
  connected: boolean;
  /** A dialog of the frame is open (preview, path, save prompt …). */
  dialogOpen: boolean;
  working: boolean;
  blocking: boolean;
  /** A note preview is being prepared or a note audition plays. */
  notePreviewBusy: boolean;
}

/** Nothing runs that a save would disturb or catch half-way. */
function settled(lead: SessionState): boolean {
  return (
    lead.render.kind !== 'busy' &&
    lead.analysis.kind !== 'busy' &&
    lead.source.kind !== 'importing' &&
    lead.exportState.kind !== 'busy'
  );
}

export function useSessionFile(inputs: SessionFileInputs) {
  const { lead, file, playback, operation } = inputs;
  const { singers } = inputs;
  const writer = useSessionWriter();
  const audio = currentAudio(lead);
  const ui = writer.ui({
    lead,
    piano: inputs.piano,
    mix: inputs.mix,
    singers,
    positionSeconds: file.pendingSeek ?? playback.position,
  });
  const prints = writer.print({ ui, lead: leadIds(lead), singers: singers.map(singerRefs) });
  const dirty = hasUnsavedChanges(audio !== null, prints.session, file.baseline?.session ?? null);
  const autosaveDirty = hasUnsavedChanges(audio !== null, prints.autosave, file.baseline?.autosave ?? null);

  const flows = useSessionFiles({ ...inputs, singers, writer });

  const ready =
    hasDesktopShell() && !operation.current && !inputs.working && !inputs.blocking && !inputs.dialogOpen && !inputs.notePreviewBusy && settled(lead);
  useAutosave(
    audio !== null && file.path !== null ? `${audio.assetId}:${file.path}` : null,
    autosaveDirty,
    ready,
    file.revision,
    () => flows.saveCurrentSession(false, true),
  );

  useReopenLast({
    connected: inputs.connected,
    reopenAtStart: inputs.reopenAtStart,
    busy: audio !== null || operation.current || inputs.blocking || inputs.dialogOpen,
    store: LastSessionStore,
    open: flows.openSession,
  });

  const { pendingSeek } = file;
  const { frame } = inputs;
  useEffect(() => {
    if (pendingSeek === null || !playback.ready || audio === null || playback.loadedAssetId !== audio.assetId) return;
    playback.seek(pendingSeek);
    frame({ type: 'file/seeked' });
  }, [pendingSeek, playback.ready, playback.loadedAssetId, audio, playback, frame]);

  return { ...flows, dirty };
}

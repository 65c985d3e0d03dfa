// The frame's two roads from a file to the song: choosing a file to preview, and using a
// previewed file as the lead recording or as the instrumental. The frame's one operation
// flag admits one at a time; a handler that finds it held returns at once.
import { useCallback, useRef, type RefObject } from 'react';
import { desktopApi, normalizeError } from '../backend/client';
import { filePickers } from '../backend/filePickers';
import type { AppError } from '../domain/audio';
import type { MixState } from '../domain/mixState';
import type { SessionAction, VocalSettings } from '../domain/session';
import type { PreviewPurpose } from '../importing/previewFormats';
import type { FrameAction } from './frameState';
import { INITIAL_MIX } from './playbackDeps';
import { lastComponent } from './statusText';

export interface ImportFlowDeps {
  operation: RefObject<boolean>;
  frame: (action: FrameAction) => void;
  dispatch: (action: SessionAction) => void;
  /** The lead's settings as they stand now. */
  settings: () => VocalSettings;
  setMix: (change: (mix: MixState) => MixState) => void;
  /** A new lead recording replaced the song: the core has dropped the singers too. */
  onImported?: () => void;
}

function importFailed(error: AppError): SessionAction {
  return error.code === 'cancelled' ? { type: 'import/cancelled' } : { type: 'import/failed', error };
}

export async function pickAudioForPreview(deps: ImportFlowDeps, purpose: PreviewPurpose = 'vocal'): Promise<void> {
  const { operation, frame, dispatch } = deps;
  if (operation.current) return;
  operation.current = true;
  frame({ type: 'blocking', on: true });
  try {
    const path = await filePickers.pickImportFile();
    if (path) frame({ type: 'dialog/open', dialog: { kind: 'preview', path, purpose } });
  } catch (failure) {
    dispatch(importFailed(normalizeError(failure, 'import_audio')));
  } finally {
    operation.current = false;
    frame({ type: 'blocking', on: false });
  }
}

async function importVocal(deps: ImportFlowDeps, path: string): Promise<void> {
  const { frame, dispatch, setMix } = deps;
  dispatch({ type: 'import/started', fileName: lastComponent(path) });
  try {
    const audio = await desktopApi.importAudio({ sourcePath: path });
    dispatch({ type: 'import/succeeded', audio });
    frame({ type: 'lead/imported' });
    // The instrumental and every level belonged to the previous recording.
    setMix(() => INITIAL_MIX);
    deps.onImported?.();
  } catch (failure) {
    dispatch(importFailed(normalizeError(failure, 'import_audio')));
  }
}

async function loadBacking(deps: ImportFlowDeps, path: string): Promise<void> {
  const { frame, dispatch, setMix, settings } = deps;
  frame({ type: 'working', on: true });
  frame({ type: 'instrumental-error', text: null });
  try {
    const bytes = await desktopApi.previewAudio({ sourcePath: path });
    // Staging only lets a later save include the file; without it the song still plays.
    const stagedId = await desktopApi.stageBacking(bytes).then(
      (reply) => reply.backingId,
      () => undefined,
    );
    const fileName = lastComponent(path);
    const backing = stagedId === undefined ? { bytes, fileName } : { bytes, fileName, stagedId };
    setMix((mix) => ({ ...mix, backing, backingName: fileName, offset: 0 }));
    // A suggestion heard for the old instrumental must not revert the new one.
    frame({ type: 'alignment/preview', preview: null });
    const { chords, ...rest } = settings();
    // Detected chords belonged to the previous instrumental.
    if (chords?.length) dispatch({ type: 'edit', settings: rest, group: 'chords' });
  } catch (failure) {
    frame({ type: 'instrumental-error', text: normalizeError(failure, 'preview_audio').message });
  } finally {
    frame({ type: 'working', on: false });
  }
}

export async function importChosenAudio(deps: ImportFlowDeps, path: string, purpose: PreviewPurpose): Promise<void> {
  const { operation, frame } = deps;
  if (operation.current) return;
  operation.current = true;
  frame({ type: 'dialog/close' });
  try {
    await (purpose === 'backing' ? loadBacking(deps, path) : importVocal(deps, path));
  } finally {
    operation.current = false;
  }
}

/** The two handlers with the frame's newest state, as callbacks that never change. */
export function useImportFlows(deps: ImportFlowDeps) {
  const latest = useRef(deps);
  latest.current = deps;
  const pick = useCallback((purpose?: PreviewPurpose) => pickAudioForPreview(latest.current, purpose), []);
  const use = useCallback((path: string, purpose: PreviewPurpose) => importChosenAudio(latest.current, path, purpose), []);
  return { pickAudioForPreview: pick, importChosenAudio: use };
}

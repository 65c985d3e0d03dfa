// The lead vocal's road from a file to a corrected render: choose, preview, import,
// analyse, apply, cancel. One operation flag admits one long operation at a time; every
// handler that finds it set returns at once, and every flag is cleared in a final step.
import { useCallback, useRef, type RefObject } from 'react';
import { desktopApi, normalizeError } from '../backend/client';
import { filePickers } from '../backend/filePickers';
import type { AppError } from '../domain/audio';
import { stableJson } from '../domain/canonicalJson';
import { currentAudio, wireSettings, type SessionAction, type SessionState, type VocalSettings } from '../domain/session';
import type { AutoApplyScheduler } from './autoApply';
import type { FrameAction } from './frameState';
import { lastComponent } from './statusText';

export const TIMING_LIMITED = 'Timing limited to the available space between notes.';

export function autoApplyKey(viewEpoch: number, analysisId: string | null, settings: VocalSettings): string {
  return stableJson([viewEpoch, analysisId, wireSettings(settings)]);
}

export function leadAnalysisId(state: SessionState): string | null {
  return state.analysis.kind === 'ready' ? state.analysis.analysis.analysisId : null;
}

type Area = 'import' | 'analyse' | 'render';

/** A failure as the vocal's state records it: a cancellation is not a failure. */
export function failed(area: Area, error: AppError): SessionAction {
  if (error.code === 'cancelled') return { type: `${area}/cancelled` } as SessionAction;
  return { type: `${area}/failed`, error } as SessionAction;
}

export interface LeadFlowDeps {
  lead: SessionState;
  dispatch: (action: SessionAction) => void;
  operation: RefObject<boolean>;
  viewEpoch: number;
  scheduler: RefObject<AutoApplyScheduler | null>;
  frame: (action: FrameAction) => void;
  /** A new lead recording replaced the song: the core has dropped the singers too. */
  onImported?: () => void;
}

export function useLeadFlows(deps: LeadFlowDeps) {
  const latest = useRef(deps);
  latest.current = deps;
  const { operation } = deps;

  const pickImport = useCallback(async () => {
    if (operation.current) return;
    const { frame, dispatch } = latest.current;
    operation.current = true;
    frame({ type: 'blocking', on: true });
    try {
      const path = await filePickers.pickImportFile();
      if (path) frame({ type: 'dialog/open', dialog: { kind: 'preview', path } });
    } catch (failure) {
      dispatch(failed('import', normalizeError(failure, 'import_audio')));
    } finally {
      operation.current = false;
      latest.current.frame({ type: 'blocking', on: false });
    }
  }, [operation]);

  const importFromPath = useCallback(
    async (path: string) => {
      if (operation.current) return;
      const { frame, dispatch } = latest.current;
      operation.current = true;
      frame({ type: 'dialog/close' });
      dispatch({ type: 'import/started', fileName: lastComponent(path) });
      try {
        const audio = await desktopApi.importAudio({ sourcePath: path });
        latest.current.dispatch({ type: 'import/succeeded', audio });
        latest.current.frame({ type: 'lead/imported' });
        latest.current.onImported?.();
      } catch (failure) {
        latest.current.dispatch(failed('import', normalizeError(failure, 'import_audio')));
      } finally {
        operation.current = false;
      }
    },
    [operation],
  );

  const analyseLead = useCallback(async () => {
    const audio = currentAudio(latest.current.lead);
    if (!audio || operation.current) return;
    operation.current = true;
    latest.current.dispatch({ type: 'analyse/started' });
    try {
      const analysis = await desktopApi.analyse({ assetId: audio.assetId });
      latest.current.dispatch({ type: 'analyse/succeeded', analysis });
    } catch (failure) {
      latest.current.dispatch(failed('analyse', normalizeError(failure, 'analyse_audio')));
    } finally {
      operation.current = false;
    }
  }, [operation]);

  // A new function with every settings change, which restarts the automatic apply's wait.
  const settings = deps.lead.settings;
  const applyCorrection = useCallback(async () => {
    const { lead, frame } = latest.current;
    const analysisId = leadAnalysisId(lead);
    if (analysisId === null || operation.current) return;
    operation.current = true;
    frame({ type: 'working', on: true });
    try {
      let applied = lead.settings;
      const timing = applied.noteTiming ?? [];
      if (timing.length > 0) {
        const fitted = await desktopApi.resolveNoteTiming({ analysisId, settings: applied });
        if (JSON.stringify(fitted) !== JSON.stringify(timing)) {
          applied = { ...applied, noteTiming: fitted };
          latest.current.dispatch({ type: 'edit', settings: applied });
          latest.current.frame({ type: 'save-status', text: TIMING_LIMITED });
        }
      }
      latest.current.scheduler.current?.attemptedKey(autoApplyKey(latest.current.viewEpoch, analysisId, applied));
      latest.current.frame({ type: 'working', on: false });
      latest.current.dispatch({ type: 'render/started' });
      const render = await desktopApi.tune({ analysisId, settings: applied });
      latest.current.dispatch({ type: 'render/succeeded', render });
    } catch (failure) {
      latest.current.dispatch(failed('render', normalizeError(failure, 'tune_audio')));
    } finally {
      operation.current = false;
      latest.current.frame({ type: 'working', on: false });
    }
  }, [operation, settings]);

  const cancelOperation = useCallback(() => {
    desktopApi.cancel().catch((failure: unknown) => {
      const text = normalizeError(failure, 'cancel_job').message;
      latest.current.frame({ type: 'shell', status: { state: 'error', text } });
    });
  }, []);

  return { pickImport, importFromPath, analyseLead, applyCorrection, cancelOperation };
}

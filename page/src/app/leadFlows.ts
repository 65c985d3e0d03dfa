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
import { lastComponent, type ShellStatus } from './statusText';

export const TIMING_LIMITED = 'Timing limited to the available space between notes.';

export function autoApplyKey(viewEpoch: number, analysisId: string | null, settings: VocalSettings): string {
  return stableJson([viewEpoch, analysisId, wireSettings(settings)]);
}

export function leadAnalysisId(state: SessionState): string | null {
  return state.analysis.kind === 'ready' ? state.analysis.analysis.analysisId : null;
}

type Area = 'import' | 'analyse' | 'render';

function failed(area: Area, error: AppError): SessionAction {
  if (error.code === 'cancelled') return { type: `${area}/cancelled` } as SessionAction;
  return { type: `${area}/failed`, error } as SessionAction;
}

export interface LeadFlowDeps {
  lead: SessionState;
  dispatch: (action: SessionAction) => void;
  operation: RefObject<boolean>;
  viewEpoch: number;
  scheduler: RefObject<AutoApplyScheduler | null>;
  setWorking: (on: boolean) => void;
  setBlocking: (on: boolean) => void;
  openPreview: (path: string | null) => void;
  onLeadImported: () => void;
  setShellStatus: (status: ShellStatus) => void;
  setSaveStatus: (text: string) => void;
}

export function useLeadFlows(deps: LeadFlowDeps) {
  const latest = useRef(deps);
  latest.current = deps;
  const { operation } = deps;

  const pickImport = useCallback(async () => {
    if (operation.current) return;
    const { setBlocking, openPreview, dispatch } = latest.current;
    operation.current = true;
    setBlocking(true);
    try {
      const path = await filePickers.pickImportFile();
      if (path) openPreview(path);
    } catch (failure) {
      dispatch(failed('import', normalizeError(failure, 'import_audio')));
    } finally {
      operation.current = false;
      latest.current.setBlocking(false);
    }
  }, [operation]);

  const importFromPath = useCallback(
    async (path: string) => {
      if (operation.current) return;
      const { openPreview, dispatch } = latest.current;
      operation.current = true;
      openPreview(null);
      dispatch({ type: 'import/started', fileName: lastComponent(path) });
      try {
        const audio = await desktopApi.importAudio({ sourcePath: path });
        latest.current.dispatch({ type: 'import/succeeded', audio });
        latest.current.onLeadImported();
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
    const { lead, setWorking } = latest.current;
    const analysisId = leadAnalysisId(lead);
    if (analysisId === null || operation.current) return;
    operation.current = true;
    setWorking(true);
    try {
      let applied = lead.settings;
      const timing = applied.noteTiming ?? [];
      if (timing.length > 0) {
        const fitted = await desktopApi.resolveNoteTiming({ analysisId, settings: applied });
        if (JSON.stringify(fitted) !== JSON.stringify(timing)) {
          applied = { ...applied, noteTiming: fitted };
          latest.current.dispatch({ type: 'edit', settings: applied });
          latest.current.setSaveStatus(TIMING_LIMITED);
        }
      }
      latest.current.scheduler.current?.attemptedKey(autoApplyKey(latest.current.viewEpoch, analysisId, applied));
      latest.current.setWorking(false);
      latest.current.dispatch({ type: 'render/started' });
      const render = await desktopApi.tune({ analysisId, settings: applied });
      latest.current.dispatch({ type: 'render/succeeded', render });
    } catch (failure) {
      latest.current.dispatch(failed('render', normalizeError(failure, 'tune_audio')));
    } finally {
      operation.current = false;
      latest.current.setWorking(false);
    }
  }, [operation, settings]);

  const cancelOperation = useCallback(() => {
    desktopApi.cancel().catch((failure: unknown) => {
      latest.current.setShellStatus({ state: 'error', text: normalizeError(failure, 'cancel_job').message });
    });
  }, []);

  return { pickImport, importFromPath, analyseLead, applyCorrection, cancelOperation };
}

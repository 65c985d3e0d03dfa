// The frame's export: runs the dialog's choice with the product's services and keeps the
// timing record of the last export, which outlives the dialog.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { TimeSpan } from '../audio/leadMuteSpans';
import { mixWorkletUrl } from '../audio/mixWorklet';
import { desktopApi } from '../backend/client';
import { filePickers } from '../backend/filePickers';
import type { MixState } from '../domain/mixState';
import { currentAudio, currentRender, type SessionAction, type SessionState } from '../domain/session';
import type { RenderView } from '../domain/sessionView';
import type { ExportChoice } from './exportChoice';
import { encodeExport } from './encodeExport';
import { browserOfflineContext } from './exportMix';
import { browserDecodeContext } from './exportSources';
import type { SingerTrack } from '../vocal/singerTrack';
import type { ExportTimingState } from './exportTiming';
import type { ExportedHarmonies } from '../harmony/harmonyReadiness';
import { runExport, type ExportLeadState, type ExportRunServices } from './runExport';

export interface ExportInputs {
  lead: SessionState;
  render: RenderView;
  dispatch: (action: SessionAction) => void;
  mix: MixState;
  setMix: (change: (mix: MixState) => MixState) => void;
  leadMuteSpans: readonly TimeSpan[];
  singers: readonly SingerTrack[];
  guard: RefObject<boolean>;
  pausePlayback: () => void;
  snapshotChain: (target: string) => Promise<Record<string, string> | null>;
  harmonies?: () => ExportedHarmonies;
}

export const productExportServices: Omit<ExportRunServices, 'pausePlayback' | 'snapshotChain'> = {
  pickDestination: filePickers.pickExportDestination,
  exportAudio: (renderId, destinationPath) => desktopApi.exportAudio({ renderId, destinationPath, format: 'wav' }),
  writeExport: (bytes, destinationPath, renderId) => desktopApi.writeExport(bytes, destinationPath, renderId),
  encode: (mix, format) => encodeExport(mix, format),
  originalAudio: (assetId) => desktopApi.originalAudio({ assetId }),
  correctedAudio: (renderId) => desktopApi.correctedAudio({ renderId }),
  decodeContext: browserDecodeContext,
  chainRender: (chain, audio, key) => desktopApi.vst3ChainRender(chain, audio, key),
  chainAudio: (renderId, chain) => desktopApi.vst3ChainAudio({ renderId, chain }),
  offlineMix: { offlineContext: browserOfflineContext, workletUrl: mixWorkletUrl },
  now: () => performance.now(),
};

function exportLead(lead: SessionState, render: RenderView): ExportLeadState | null {
  const audio = currentAudio(lead);
  if (!audio) return null;
  return {
    assetId: audio.assetId,
    fileName: audio.fileName,
    sampleRate: audio.sampleRateHz,
    renderId: currentRender(lead)?.render.renderId ?? null,
    renderCurrent: render.kind === 'current',
  };
}

export function useExport(inputs: ExportInputs) {
  const [timing, setTimingState] = useState<ExportTimingState | null>(null);
  const timingRef = useRef<ExportTimingState | null>(null);
  const latest = useRef(inputs);
  useEffect(() => {
    latest.current = inputs;
  });

  const run = useCallback((choice: ExportChoice) => {
    const now = latest.current;
    void runExport(
      choice,
      {
        lead: exportLead(now.lead, now.render),
        mix: now.mix,
        setMix: now.setMix,
        leadMuteSpans: now.leadMuteSpans,
        singers: now.singers,
        markers: now.lead.settings.markers ?? [],
        guard: now.guard as { current: boolean },
        dispatch: now.dispatch,
        timing: () => timingRef.current,
        harmonies: now.harmonies,
        setTiming: (next) => {
          timingRef.current = next;
          setTimingState(next);
        },
      },
      {
        ...productExportServices,
        pausePlayback: () => latest.current.pausePlayback(),
        snapshotChain: (target) => latest.current.snapshotChain(target),
      },
    );
  }, []);

  return { timing, run };
}

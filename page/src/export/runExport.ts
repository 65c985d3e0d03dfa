// One export from the dialog's choice to a new file: the core copies the stored render when
// the choice is exactly that render, else the page mixes offline, encodes in a worker and
// has the core write the bytes. Each step is timed; every failure leaves no file and frees
// the frame.
import type { AppError, ExportResult } from '../domain/audio';
import type { SessionAction } from '../domain/session';
import { normalizeError } from '../backend/client';
import type { ExportDestination } from '../backend/filePickers';
import { exportFileInfo, exportFormats, isPlainRenderExport, type ExportChoice, type ExportFormatKey } from './exportChoice';
import type { MixedAudio } from './encodeExport';
import { renderMasterChain } from './exportChains';
import { renderExportMix, type OfflineMixServices } from './exportMix';
import { singerExportProblem } from './exportSingers';
import { gatherExportSources, type ExportSourceInputs, type ExportSourceServices } from './exportSources';
import { finishExportTiming, startExportStep, type ExportTimingState } from './exportTiming';
import type { ExportedHarmonies } from '../harmony/harmonyReadiness';

export interface ExportLeadState {
  assetId: string;
  fileName: string;
  sampleRate: number;
  /** The lead's render id, or null without a render. */
  renderId: string | null;
  renderCurrent: boolean;
}

export interface ExportRunServices extends ExportSourceServices {
  pickDestination: (info: ExportDestination) => Promise<string | null>;
  exportAudio: (renderId: string, destinationPath: string) => Promise<ExportResult>;
  writeExport: (bytes: ArrayBuffer, destinationPath: string, renderId: string) => Promise<ExportResult>;
  encode: (mix: MixedAudio, format: ExportFormatKey) => Promise<ArrayBuffer>;
  offlineMix: OfflineMixServices;
  pausePlayback: () => void;
  now: () => number;
}

export interface ExportRunFrame {
  lead: ExportLeadState | null;
  mix: ExportSourceInputs['mix'];
  setMix: ExportSourceInputs['setMix'];
  leadMuteSpans: ExportSourceInputs['leadMuteSpans'];
  singers: ExportSourceInputs['singers'];
  markers: ExportSourceInputs['markers'];
  /** Held from the destination dialog to the end; other flows test it before they start. */
  guard: { current: boolean };
  dispatch: (action: SessionAction) => void;
  timing: () => ExportTimingState | null;
  setTiming: (timing: ExportTimingState | null) => void;
  /** The unmuted harmony voices of a corrected export, or why they cannot be exported yet. */
  harmonies?: () => ExportedHarmonies;
}

/** A failure raised in the page is the export's own refusal; a backend record keeps its code. */
function exportFailure(failure: unknown): AppError {
  return failure instanceof Error
    ? { code: 'invalid_input', operation: 'export_audio', message: failure.message }
    : normalizeError(failure, 'export_audio');
}

export async function runExport(choice: ExportChoice, frame: ExportRunFrame, services: ExportRunServices): Promise<void> {
  const lead = frame.lead;
  const corrected = choice.vocal === 'corrected';
  if (!lead || frame.guard.current) return;
  if (corrected && (lead.renderId === null || !lead.renderCurrent)) return;
  const singerProblem = singerExportProblem(frame.singers, corrected);
  if (singerProblem) {
    frame.setTiming(null);
    frame.dispatch({ type: 'export/failed', error: { code: 'invalid_input', operation: 'export_audio', message: singerProblem } });
    return;
  }

  let started = false;
  const step = (label: string) => {
    started = true;
    frame.setTiming(startExportStep(frame.timing(), label, services.now()));
    frame.dispatch({ type: 'export/started', phase: label });
  };
  // A new export's timing starts over at its first step.
  const firstStep = (label: string) => {
    frame.setTiming(null);
    step(label);
  };

  frame.guard.current = true;
  try {
    // Refused before a file is chosen: the voices, not the destination, are what must change.
    const harmonies = corrected ? frame.harmonies?.() : undefined;
    if (harmonies && !harmonies.ok) throw harmonies.error;
    const voices = harmonies?.voices ?? [];
    const destination = await services.pickDestination(exportFileInfo(choice, lead.fileName));
    if (!destination) return;
    services.pausePlayback();
    let result: ExportResult;
    const plain =
      isPlainRenderExport(choice) && lead.renderId !== null && frame.leadMuteSpans.length === 0 && frame.singers.length === 0 && voices.length === 0;
    if (plain) {
      firstStep('Writing WAV…');
      result = await services.exportAudio(lead.renderId!, destination);
    } else {
      firstStep('Capturing plugin settings…');
      const gathered = await gatherExportSources(
        choice,
        {
          lead: { assetId: lead.assetId, renderId: lead.renderId, sampleRate: lead.sampleRate },
          mix: frame.mix,
          setMix: frame.setMix,
          leadMuteSpans: frame.leadMuteSpans,
          singers: frame.singers,
          markers: frame.markers,
          harmonies: voices,
          step,
        },
        services,
      );
      const { sources, keys, masterChain } = gathered;
      step(choice.instrumental ? 'Rendering mix…' : 'Rendering vocal…');
      let mixed = await renderExportMix(sources, choice, services.offlineMix);
      if (masterChain) {
        step('Rendering master chain…');
        mixed = await renderMasterChain(masterChain, mixed, keys, choice.range, frame.markers, services);
      }
      step(exportFormats[choice.format].extension === 'mp3' ? 'Encoding MP3…' : 'Encoding WAV…');
      const bytes = await services.encode(mixed, choice.format);
      step('Saving file…');
      result = await services.writeExport(bytes, destination, corrected ? (lead.renderId ?? '') : '');
    }
    frame.setTiming(finishExportTiming(frame.timing()!, services.now()));
    frame.dispatch({ type: 'export/succeeded', result });
  } catch (failure) {
    const timing = frame.timing();
    frame.setTiming(started && timing ? finishExportTiming(timing, services.now()) : null);
    frame.dispatch({ type: 'export/failed', error: exportFailure(failure) });
  } finally {
    frame.guard.current = false;
  }
}

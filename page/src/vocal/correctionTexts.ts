// The correction panel's words: what its apply button says, what a finished render reports,
// and what resetting promises.
import type { CorrectedAudio } from '../domain/audio';
import type { VocalSettings } from '../domain/session';
import type { RenderView } from '../domain/sessionView';
import type { VibratoValue } from '../roll/panels/vibrato';

export function applyLabel(render: RenderView, settings: Pick<VocalSettings, 'quantization'>): string {
  if (render.kind === 'stale') return 'Update correction';
  return settings.quantization?.enabled ? 'Apply pitch & rhythm' : 'Apply correction';
}

export interface RenderDetails {
  segments: string;
  summary: string;
  warnings: readonly string[];
  sections: string | null;
  format: string;
}

export function renderDetails(audio: CorrectedAudio): RenderDetails {
  const { processing, warnings, peakGainDb } = audio;
  return {
    segments: `${audio.correctedNotes ?? 0} note segments corrected`,
    summary: warnings.length > 0 ? `Render details · ${warnings.length} ${warnings.length === 1 ? 'note' : 'notes'}` : 'Render details',
    warnings,
    sections: processing
      ? `${processing.sections - processing.reusedSections} of ${processing.sections} sections updated · ` +
        `${processing.processedSeconds.toFixed(1)} s of audio.`
      : null,
    format: peakGainDb !== 0 ? `24-bit WAV · ${peakGainDb.toFixed(2)} dB peak protection` : '24-bit WAV',
  };
}

export const staleNote = (automatic: boolean) =>
  automatic
    ? 'Playback keeps the last successful correction while the update is pending. A failed or cancelled update waits for another edit or Retry now.'
    : 'Corrected playback uses the previous render; export is blocked until you re-render.';

export const cancelledNote = (automatic: boolean) =>
  'Your settings and note edits are kept. ' + (automatic ? 'Change a setting or choose Retry now to resume.' : 'Apply again when ready.');

export const resetTip = (automatic: boolean) =>
  'Restores the recorded vocal. ' +
  (automatic ? 'The full track updates automatically.' : 'Apply to update the full track.') +
  ' Undo restores your edits. Backing alignment stays as set.';

/** The overall vibrato as the controls show it, from the older amount when no control is set. */
export function shownVibrato(settings: Pick<VocalSettings, 'vibrato' | 'vibratoAmount' | 'preserveVibrato'>): VibratoValue {
  if (settings.vibrato) return { reduction: settings.vibrato.reduction, limitCents: settings.vibrato.limitCents ?? null };
  const reduction =
    settings.vibratoAmount === undefined || settings.vibratoAmount === null
      ? settings.preserveVibrato
        ? 0
        : 1
      : 1 - settings.vibratoAmount;
  return { reduction, limitCents: null };
}

/** An automatic vocal offers Retry only after a render went wrong. */
export function needsRetry(render: RenderView): boolean {
  return render.kind === 'error' || render.kind === 'cancelled' || (render.kind === 'stale' && render.issue !== undefined);
}

import { useState } from 'react';
import type { ExportView, RenderView } from '../domain/sessionView';
import type { TimeRange } from '../roll/audioBuffers';
import { Alert, Button, InspectorSection, ProgressBar, Reveal, SelectField, Toggle } from '../ui';
import {
  defaultExportChoice,
  exportContentId,
  exportContents,
  exportFormatKeys,
  exportFormats,
  exportProblem,
  exportSummary,
  withExportContent,
  type ExportChoice,
  type ExportFormatKey,
} from './exportChoice';
import { ExportTiming } from './ExportTiming';
import type { ExportTimingState } from './exportTiming';

export interface ExportPanelProps {
  view: ExportView;
  render: RenderView;
  hasAudio: boolean;
  hasBacking: boolean;
  loop: TimeRange | null;
  sampleRateHz: number | null;
  vocalChannels: number;
  additionalVocals: number;
  timing: ExportTimingState | null;
  onExport?: (choice: ExportChoice) => void;
}

const HELP =
  'Every export is a new file; nothing is overwritten. Corrected vocal is the raw render unless you add effects. Original vocal is the imported recording with no pitch or timing changes. An instrumental is added aligned and levelled as you hear it. The metronome is never included.';
const EFFECTS_TEXT =
  'Each vocal track\u2019s effects chain, instrumental and master, plus saved EQ, compression and ducking. The lead\u2019s chain applies only to corrected vocal.';
const SINGERS_TEXT =
  'Includes all unmuted singers with their own tuning, levels, pan and start offsets. Choose Original vocal to use their original recordings. Apply each singer\u2019s correction before exporting corrected vocals.';

export function ExportPanel(props: ExportPanelProps) {
  const { view, render, hasAudio, hasBacking, loop, sampleRateHz, vocalChannels, additionalVocals, timing, onExport } = props;
  const [choice, setChoice] = useState<ExportChoice>(defaultExportChoice);
  const [rangeMode, setRangeMode] = useState<'song' | 'loop'>('song');
  const effective: ExportChoice = { ...choice, range: rangeMode === 'loop' && loop ? loop : null };

  const busy = view.kind === 'busy';
  const corrected = effective.vocal === 'corrected';
  const problem = exportProblem(effective, { hasBacking, sampleRateHz });
  const allowed = corrected
    ? (view.kind === 'ready' || view.kind === 'done' || view.kind === 'error') && render.kind === 'current'
    : hasAudio && !busy;
  const canExport = allowed && problem === null && onExport !== undefined;
  const note =
    problem ??
    (view.kind === 'unavailable' && corrected ? view.reason : null) ??
    (!corrected && !hasAudio ? 'Import a vocal first.' : null);
  const showTiming = timing !== null && (busy || view.kind === 'done' || view.kind === 'error');

  return (
    <InspectorSection title="Output" id="export-title" collapsible={false} help={HELP}>
      <SelectField
        id="export-content"
        label="Content"
        value={exportContentId(effective)}
        disabled={busy}
        onChange={(id) => setChoice((c) => withExportContent(c, id))}
      >
        {exportContents.map((content) => (
          <option key={content.id} value={content.id} disabled={content.instrumental && !hasBacking}>
            {content.label}
          </option>
        ))}
      </SelectField>
      <Toggle
        id="export-effects"
        label="Effects"
        description={EFFECTS_TEXT}
        checked={choice.effects}
        disabled={busy}
        onChange={(effects) => setChoice((c) => ({ ...c, effects }))}
      />
      <SelectField
        id="export-format"
        label="Format"
        value={choice.format}
        disabled={busy}
        onChange={(format) => setChoice((c) => ({ ...c, format: format as ExportFormatKey }))}
      >
        {exportFormatKeys.map((key) => (
          <option key={key} value={key}>
            {exportFormats[key].label}
          </option>
        ))}
      </SelectField>
      <Reveal open={loop !== null} gap={12}>
        <SelectField
          id="export-range"
          label="Range"
          value={rangeMode}
          disabled={busy}
          onChange={(mode) => setRangeMode(mode === 'loop' ? 'loop' : 'song')}
        >
          <option value="song">Whole song</option>
          <option value="loop">Loop selection</option>
        </SelectField>
      </Reveal>
      <p className="hint export-summary">{exportSummary(effective, vocalChannels)}</p>
      {additionalVocals > 0 ? <p className="hint">{SINGERS_TEXT}</p> : null}
      {busy ? (
        <ProgressBar value={null} label={view.phase || 'Exporting'} />
      ) : (
        <Button
          icon="export"
          variant={canExport ? 'primary' : 'default'}
          disabled={!canExport}
          onClick={() => onExport?.(effective)}
        >
          {`Export ${effective.instrumental ? 'mix' : 'vocal'}…`}
        </Button>
      )}
      {showTiming ? <ExportTiming timing={timing} failed={view.kind === 'error'} /> : null}
      {note ? <p className="hint export-note">{note}</p> : null}
      {view.kind === 'done' ? (
        <Alert tone="info" icon="check" title="Saved as a separate file">
          <span className="mono export-output">{view.outputPath}</span>
        </Alert>
      ) : null}
      {view.kind === 'error' ? (
        <Alert tone="danger" title={view.title}>
          {view.detail}
        </Alert>
      ) : null}
    </InspectorSection>
  );
}

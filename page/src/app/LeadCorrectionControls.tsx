// The lead's analysis and correction controls inside its tile, until the key and
// correction panels of the piano-roll work land: analyse, the correction amount that the
// automatic apply renders, progress with cancel, and the render's problem in words.
import type { SessionView } from '../domain/sessionView';
import type { VocalSettings } from '../domain/session';
import { Button, ProgressBar, Slider, formatPercent } from '../ui';
import { ProblemAlert } from './ProblemAlert';

export interface LeadCorrectionControlsProps {
  view: SessionView;
  onAnalyse: () => void;
  onApply: () => void;
  onCancel: () => void;
  onEdit: (settings: VocalSettings, group: string) => void;
}

function Running({ label, onCancel }: { label: string; onCancel: () => void }) {
  return (
    <div className="progress-row">
      <ProgressBar value={null} label={label} />
      <Button icon="cancel" onClick={onCancel}>
        Cancel
      </Button>
    </div>
  );
}

export function LeadCorrectionControls({ view, onAnalyse, onApply, onCancel, onEdit }: LeadCorrectionControlsProps) {
  const { analysis, render } = view;
  return (
    <div className="lead-correction">
      {analysis.kind === 'busy' ? <Running label="Analysing pitch" onCancel={onCancel} /> : null}
      {analysis.kind === 'error' ? <ProblemAlert problem={analysis} /> : null}
      {analysis.kind === 'ready' ? (
        <p className="muted">
          Analysed · {analysis.analysis.notes.length} note{analysis.analysis.notes.length === 1 ? '' : 's'}
        </p>
      ) : (
        <Button variant="primary" icon="tuning" disabled={!view.analyseEnabled} onClick={onAnalyse}>
          Analyse
        </Button>
      )}
      <Slider
        id="lead-correction-amount"
        label="Correction amount"
        value={view.settings.correctionAmount}
        min={0}
        max={1}
        step={0.01}
        format={formatPercent}
        disabled={!view.editing.enabled}
        onChange={(amount) => onEdit({ ...view.settings, correctionAmount: amount }, 'amount')}
      />
      {render.kind === 'rendering' ? <Running label="Applying correction" onCancel={onCancel} /> : null}
      {render.kind === 'error' ? <ProblemAlert problem={render} /> : null}
      {render.kind === 'stale' ? <p className="hint">{render.reason}</p> : null}
      {render.kind !== 'current' && render.kind !== 'rendering' ? (
        <Button disabled={!view.tuningEnabled} onClick={onApply}>
          Apply correction
        </Button>
      ) : null}
    </div>
  );
}

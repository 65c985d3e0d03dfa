// The lead's analysis inside its tile: analyse, progress with cancel, the failure in words, or
// how many notes were found.
import type { SessionView } from '../domain/sessionView';
import { Button, ProgressBar } from '../ui';
import { ProblemAlert } from './ProblemAlert';

export interface LeadAnalysisProps {
  view: SessionView;
  onAnalyse: () => void;
  onCancel: () => void;
}

export function LeadAnalysis({ view, onAnalyse, onCancel }: LeadAnalysisProps) {
  const { analysis } = view;
  return (
    <div className="lead-analysis">
      {analysis.kind === 'busy' ? (
        <div className="progress-row">
          <ProgressBar value={null} label="Analysing pitch" />
          <Button icon="cancel" onClick={onCancel}>
            Cancel
          </Button>
        </div>
      ) : null}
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
    </div>
  );
}

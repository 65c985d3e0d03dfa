// What covers the plot while there is nothing to draw: no recording, no analysis yet, an
// analysis running or failed.
import type { AnalysisView } from '../domain/sessionView';
import { ProgressBar } from '../ui';

const EMPTY = {
  'no-recording': ['No recording loaded', 'Import a vocal to see its sung pitch here, lane by lane against the nearest notes.'],
  'not-run': [
    'Ready to analyse',
    'Analysis finds sung notes, voiced and unvoiced regions, and possible keys. Reanalysis resets note edits, including volume; song markers stay in place.',
  ],
} as const;

export function PlotStatus({ view }: { view: AnalysisView }) {
  if (view.kind === 'ready') return null;
  const [title, detail] =
    view.kind === 'empty'
      ? EMPTY[view.reason]
      : view.kind === 'busy'
        ? ['Listening to the vocal…', 'Finding notes, confidence and key candidates.']
        : [view.title, view.detail];
  return (
    <div className="plot-status" data-kind={view.kind}>
      <strong>{title}</strong>
      <p>{detail}</p>
      {view.kind === 'busy' ? <ProgressBar value={null} label="Analysing" /> : null}
    </div>
  );
}

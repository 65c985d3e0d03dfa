import { noteName } from '../../ui/format';
import type { Decision } from './noteFacts';

/** The decision chip; the table spells "Leave as sung" where the compact list says "Leave". */
export function OverridePill({ decision, long = false }: { decision: Decision; long?: boolean }) {
  const text =
    decision.kind === 'unchanged' ? (long ? 'Leave as sung' : 'Leave')
    : decision.kind === 'override' ? `\u2192 ${noteName(decision.midi)}`
    : 'Auto';
  return (
    <span className="override-pill" data-kind={decision.kind}>
      {text}
    </span>
  );
}

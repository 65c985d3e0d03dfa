// Auto-alignment under the instrumental's timing field: the comparison's state, its suggested
// offset, and listening to it before keeping or reverting.
import type { ReactNode } from 'react';
import type { AlignmentResult } from '../analysis/alignment';
import { Button, InfoTip } from '../ui';
import { type AlignmentPreview, SAME_OFFSET_SECONDS, alignmentSuggestion, describeOffset } from './alignmentSuggestion';

export type AlignmentStatus = 'idle' | 'detecting' | 'done' | 'error' | 'cancelled';

export interface AlignmentAnalysis {
  status: AlignmentStatus;
  result: AlignmentResult | null;
  detect: () => void;
  cancel: () => void;
}

export interface AutoAlignPanelProps {
  alignment: AlignmentAnalysis;
  offset: number;
  enabled: boolean;
  preview: AlignmentPreview | null;
  onListen: () => void;
  onKeep: () => void;
  onRevert: () => void;
}

const STATE_TEXTS: Record<Exclude<AlignmentStatus, 'done'>, string> = {
  detecting: 'Comparing…',
  error: 'Could not finish · timing unchanged',
  cancelled: 'Cancelled · timing unchanged',
  idle: 'Waits for both recordings',
};

const NO_MATCH_TEXTS: Record<string, string> = {
  short: 'Needs at least 12 s of shared music.',
  silent: 'Not enough audible material to compare.',
  boundary: 'Best match is at the search limit; set timing by ear.',
};

export function AutoAlignPanel({ alignment, offset, enabled, preview, onListen, onKeep, onRevert }: AutoAlignPanelProps) {
  const suggestion = alignment.status === 'done' ? alignmentSuggestion(alignment.result, offset) : null;
  const isSet = !!suggestion && Math.abs(suggestion.offset - offset) < SAME_OFFSET_SECONDS;
  const matches = !!suggestion && suggestion.kind === 'rhythm' && Math.abs(suggestion.offset - offset) <= suggestion.uncertainty / 2;

  let text: ReactNode;
  if (preview) {
    text = (
      <>
        Previewing <strong>{describeOffset(preview.suggestion)}</strong> · was {describeOffset(preview.before)}
      </>
    );
  } else if (alignment.status !== 'done') {
    text = STATE_TEXTS[alignment.status];
  } else if (suggestion) {
    text = (
      <>
        <strong>{describeOffset(suggestion.offset)}</strong> · {Math.round(suggestion.agreement * suggestion.sectionCount)}/{suggestion.sectionCount} sections agree
        {isSet ? ' · set' : matches ? ' · matches yours' : ''}
      </>
    );
  } else {
    text = `No reliable match · ${NO_MATCH_TEXTS[alignment.result?.reason ?? ''] ?? 'Keep your timing or set it by ear.'}`;
  }

  return (
    <div className="timing-auto">
      <p className="inspector-note" role="status">
        <span className="timing-auto-label">Auto-align</span>
        <InfoTip label="About auto-alignment">
          Compares note patterns, rhythm and phrase entrances across the song and suggests where the instrumental should start. Singing and breaths are never moved.
          {suggestion?.kind === 'rhythm'
            ? ` This estimate refines your current placement from ${suggestion.phraseCount} phrase entrances and the instrumental pulse. Repeated beats cannot identify the right verse or a whole-beat shift.`
            : ''}{' '}
          A suggestion is an estimate; listen before keeping it. Exported vocal timing is unchanged. Exports that include the instrumental use the backing timing you keep.
        </InfoTip>{' '}
        {text}
      </p>
      <div className="inspector-actions">
        {preview ? (
          <>
            <Button variant="primary" disabled={!enabled} onClick={onKeep}>
              Keep
            </Button>
            <Button disabled={!enabled} onClick={onRevert}>
              Revert
            </Button>
          </>
        ) : (
          <>
            {alignment.status === 'detecting' ? (
              <Button icon="cancel" onClick={alignment.cancel}>
                Cancel
              </Button>
            ) : (
              <Button disabled={!enabled} onClick={alignment.detect}>
                Detect
              </Button>
            )}
            {suggestion && !isSet ? (
              <Button variant="primary" icon="play" disabled={!enabled} onClick={onListen}>
                Listen
              </Button>
            ) : null}
          </>
        )}
      </div>
    </div>
  );
}

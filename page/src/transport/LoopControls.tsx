import { useEffect, useRef, useState } from 'react';
import { Button, ToolbarMenu } from '../ui';

export interface LoopRange {
  startSeconds: number;
  endSeconds: number;
}

// The fields offer a range of at least this length; typed values only have to keep a
// range longer than TYPED_GAP_SECONDS.
const OFFERED_GAP_SECONDS = 0.05;
const TYPED_GAP_SECONDS = 0.01;

/** The range with one side changed to a typed value, or null when the value is refused. */
export function typedLoopRange(range: LoopRange, side: 'start' | 'end', value: number, durationSeconds: number): LoopRange | null {
  if (!Number.isFinite(value)) return null;
  if (side === 'start') {
    return value >= 0 && value < range.endSeconds - TYPED_GAP_SECONDS ? { ...range, startSeconds: value } : null;
  }
  return value > range.startSeconds + TYPED_GAP_SECONDS && value <= durationSeconds ? { ...range, endSeconds: value } : null;
}

interface SecondsFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  onCommit: (value: number) => boolean;
}

// Typed text is committed the way a number field commits (Enter, leaving it, a step of its
// arrows), not on every keystroke: the partial "1" of "11.98" is no loop point.
function SecondsField({ label, value, min, max, onCommit }: SecondsFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  const [draft, setDraft] = useState(String(value));
  useEffect(() => setDraft(String(value)), [value]);
  const commit = useRef(onCommit);
  commit.current = onCommit;
  useEffect(() => {
    const field = input.current!;
    const onChange = () => {
      const typed = field.value.trim();
      if (typed === '' || !commit.current(Number(typed))) setDraft(String(value));
    };
    field.addEventListener('change', onChange);
    return () => field.removeEventListener('change', onChange);
  }, [value]);
  return (
    <label className="transport-field">
      <span>{label}</span>
      <input
        ref={input}
        type="number"
        step={0.01}
        min={min}
        max={max}
        value={draft}
        onChange={(event) => setDraft(event.currentTarget.value)}
      />
    </label>
  );
}

export interface LoopControlsProps {
  loop: boolean;
  disabled: boolean;
  durationSeconds: number | null;
  onLoop: () => void;
  loopRange: LoopRange | null;
  onLoopRange?: (range: LoopRange) => void;
}

export function LoopControls({ loop, disabled, durationSeconds, onLoop, loopRange, onLoopRange }: LoopControlsProps) {
  const duration = durationSeconds ?? 0;
  const typed = (side: 'start' | 'end') => (value: number) => {
    const next = loopRange && typedLoopRange(loopRange, side, value, duration);
    if (next) onLoopRange?.(next);
    return next !== null;
  };
  return (
    <div className="transport-group" role="group" aria-label="Loop controls">
      <Button
        variant="ghost"
        icon="loop"
        aria-label="Loop passage"
        aria-pressed={loop}
        title="Loop passage (L)"
        disabled={disabled}
        onClick={onLoop}
      />
      {onLoopRange ? (
        <ToolbarMenu icon="select" iconOnly label="Loop range" disabled={disabled || loopRange === null}>
          {loopRange ? (
            <div className="transport-loop-fields">
              <SecondsField
                label="From (s)"
                value={loopRange.startSeconds}
                min={0}
                max={Math.max(0, loopRange.endSeconds - OFFERED_GAP_SECONDS)}
                onCommit={typed('start')}
              />
              <SecondsField
                label="To (s)"
                value={loopRange.endSeconds}
                min={loopRange.startSeconds + OFFERED_GAP_SECONDS}
                max={duration}
                onCommit={typed('end')}
              />
            </div>
          ) : null}
        </ToolbarMenu>
      ) : null}
    </div>
  );
}

import { useEffect, useState } from 'react';
import { formatExportClock, type ExportTimingState } from './exportTiming';

export interface ExportTimingProps {
  timing: ExportTimingState;
  failed: boolean;
  /** The page's monotonic clock in milliseconds. */
  now?: () => number;
}

const CLOCK_REFRESH_MS = 100;
const pageClock = () => performance.now();

export function ExportTiming({ timing, failed, now = pageClock }: ExportTimingProps) {
  const running = timing.finishedAt === undefined;
  const [clock, setClock] = useState(now);
  useEffect(() => {
    if (!running) return;
    setClock(now());
    const timer = setInterval(() => setClock(now()), CLOCK_REFRESH_MS);
    return () => clearInterval(timer);
  }, [running, now]);

  const lastStart = timing.steps.at(-1)?.startedAt ?? timing.startedAt;
  const end = timing.finishedAt ?? Math.max(clock, lastStart);
  const total = running ? 'Elapsed' : failed ? 'Stopped after' : 'Total export time';
  return (
    <div className="export-timing" data-running={String(running)}>
      <div className="export-timing-total">
        <span>{total}</span>
        <span className="mono" role="timer">
          {formatExportClock(end - timing.startedAt)}
        </span>
      </div>
      <ol className="export-steps" aria-label="Export steps">
        {timing.steps.map((step, i) => {
          const last = i === timing.steps.length - 1;
          const label = step.label.replace(/…$/, '') + (last && failed ? ' · failed' : '');
          return (
            <li key={i} data-active={String(step.finishedAt === undefined)}>
              <span>{label}</span>
              <span className="mono">{formatExportClock((step.finishedAt ?? end) - step.startedAt)}</span>
            </li>
          );
        })}
      </ol>
    </div>
  );
}

// The timing of a running export, step by step, in milliseconds of the page's monotonic clock.

export interface ExportStep {
  label: string;
  startedAt: number;
  finishedAt?: number;
}

export interface ExportTimingState {
  startedAt: number;
  steps: ExportStep[];
  finishedAt?: number;
}

const closeSteps = (steps: readonly ExportStep[], now: number): ExportStep[] =>
  steps.map((step) => (step.finishedAt === undefined ? { ...step, finishedAt: now } : step));

export function startExportStep(timing: ExportTimingState | null, label: string, now: number): ExportTimingState {
  return {
    startedAt: timing?.startedAt ?? now,
    steps: [...closeSteps(timing?.steps ?? [], now), { label, startedAt: now }],
  };
}

export function finishExportTiming(timing: ExportTimingState, now: number): ExportTimingState {
  return { ...timing, steps: closeSteps(timing.steps, now), finishedAt: now };
}

/** m:ss.t, truncated: 83,456 ms reads 1:23.4. */
export function formatExportClock(ms: number): string {
  const tenths = Math.floor(Math.max(0, ms) / 100);
  const seconds = Math.floor(tenths / 10) % 60;
  return `${Math.floor(tenths / 600)}:${String(seconds).padStart(2, '0')}.${tenths % 10}`;
}

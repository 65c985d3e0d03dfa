export interface ProgressBarProps {
  value: number | null;
  label?: string;
  detail?: string;
}

export function ProgressBar({ value, label, detail }: ProgressBarProps) {
  const clamped = value === null ? null : Math.min(1, Math.max(0, value));
  const percent = clamped === null ? null : Math.round(clamped * 100);
  const shown = detail ?? (percent === null ? null : `${percent}%`);
  return (
    <div
      className="progress"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent ?? undefined}
    >
      <div className="progress-head">
        <span>{label}</span>
        {shown !== null ? <span className="progress-detail">{shown}</span> : null}
      </div>
      <div className="progress-track">
        <div
          className="progress-fill"
          data-indeterminate={clamped === null ? 'true' : undefined}
          style={clamped === null ? undefined : { width: `${clamped * 100}%` }}
        />
      </div>
    </div>
  );
}

export interface ConfidenceMeterProps {
  value: number;
  label?: string;
}

export function confidenceLevel(value: number): 'high' | 'mid' | 'low' {
  if (value >= 0.75) return 'high';
  if (value >= 0.45) return 'mid';
  return 'low';
}

export function ConfidenceMeter({ value, label }: ConfidenceMeterProps) {
  const level = confidenceLevel(value);
  const percent = `${Math.round(value * 100)}%`;
  return (
    <div className="conf" role="img" data-level={level} aria-label={`${label ?? 'Confidence'} ${percent}, ${level}`}>
      <div className="conf-track">
        <div className="conf-fill" style={{ width: `${value * 100}%` }} />
      </div>
      <span className="conf-value" aria-hidden="true">
        {percent}
      </span>
    </div>
  );
}

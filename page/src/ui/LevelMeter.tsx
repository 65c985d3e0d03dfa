export interface LevelMeterProps {
  left: number | null;
  right: number | null;
  segments?: number;
}

export type MeterZone = 'ok' | 'hot' | 'peak';

/** Segment i of n stands for the level i / n. */
export function meterZone(level: number): MeterZone {
  if (level > 0.94) return 'peak';
  if (level > 0.78) return 'hot';
  return 'ok';
}

export function levelMeterLabel(left: number | null, right: number | null): string {
  if (left === null) return 'Output level meter, inactive';
  return `Output level L ${Math.round(left * 100)}%, R ${Math.round((right ?? 0) * 100)}%`;
}

function MeterRow({ name, value, segments }: { name: string; value: number | null; segments: number }) {
  return (
    <div className="level-row">
      <span className="level-label" aria-hidden="true">
        {name}
      </span>
      <span className="level-segments">
        {Array.from({ length: segments }, (_, index) => {
          const level = (index + 1) / segments;
          return (
            <span
              key={index}
              className="level-segment"
              data-zone={meterZone(level)}
              data-lit={String(value !== null && value >= level)}
            />
          );
        })}
      </span>
    </div>
  );
}

export function LevelMeter({ left, right, segments = 18 }: LevelMeterProps) {
  return (
    <div className="level-meter" role="img" aria-label={levelMeterLabel(left, right)}>
      <MeterRow name="L" value={left} segments={segments} />
      <MeterRow name="R" value={right} segments={segments} />
    </div>
  );
}

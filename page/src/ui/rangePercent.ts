/** Where a value sits between min and max, 0..100, for the filled part of a range's track. */
export function rangePercent(value: number, min: number, max: number): number {
  if (!(max > min)) return 0;
  return Math.min(100, Math.max(0, ((value - min) / (max - min)) * 100));
}

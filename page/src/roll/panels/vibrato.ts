// The vibrato controls' values: reduction 0..1 and an optional limit in cents.

export interface VibratoValue {
  reduction: number;
  limitCents?: number | null;
}

export const DEFAULT_VIBRATO_LIMIT_CENTS = 50;
export const VIBRATO_LIMIT = { min: 10, max: 200, step: 5 };

export const reductionText = (percent: number) => (percent === 0 ? '0% · As sung' : `${percent}% less`);
export const limitText = (cents: number) => `±${cents} cents`;

export type VibratoChange = { value: VibratoValue; group?: string };

export function reductionChange(value: VibratoValue, percent: number, id: string): VibratoChange {
  return { value: { ...value, reduction: percent / 100 }, group: `${id}-reduction` };
}

export function limitToggle(value: VibratoValue, on: boolean): VibratoChange {
  return { value: { ...value, limitCents: on ? DEFAULT_VIBRATO_LIMIT_CENTS : null } };
}

export function limitChange(value: VibratoValue, cents: number, id: string): VibratoChange {
  return { value: { ...value, limitCents: cents }, group: `${id}-limit` };
}

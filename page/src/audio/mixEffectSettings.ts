/** The built-in effects of the mix, as sessions store them. */
export interface MixEffectSettings {
  bypass: boolean;
  eq: { enabled: boolean; highpassHz: number; warmthDb: number; presenceDb: number; airDb: number };
  compressor: {
    enabled: boolean;
    thresholdDb: number;
    ratio: number;
    attackMs: number;
    releaseMs: number;
    makeupDb: number;
  };
  space: { enabled: boolean; depthDb: number; frequencyHz: number; sensitivityDb: number; releaseMs: number };
}

export const defaultMixEffects: MixEffectSettings = Object.freeze({
  bypass: false,
  eq: Object.freeze({ enabled: false, highpassHz: 80, warmthDb: 0, presenceDb: 0, airDb: 0 }),
  compressor: Object.freeze({ enabled: false, thresholdDb: -30, ratio: 3, attackMs: 20, releaseMs: 150, makeupDb: 0 }),
  space: Object.freeze({ enabled: false, depthDb: 3, frequencyHz: 2500, sensitivityDb: -42, releaseMs: 300 }),
});

type Ranges<T> = { [K in keyof T as T[K] extends number ? K : never]: readonly [number, number] };

/** Every number of the settings with its range, ends included. */
export const MIX_EFFECT_RANGES: {
  eq: Ranges<MixEffectSettings['eq']>;
  compressor: Ranges<MixEffectSettings['compressor']>;
  space: Ranges<MixEffectSettings['space']>;
} = {
  eq: { highpassHz: [20, 200], warmthDb: [-6, 6], presenceDb: [-6, 6], airDb: [-6, 6] },
  compressor: { thresholdDb: [-60, 0], ratio: [1, 8], attackMs: [1, 100], releaseMs: [40, 600], makeupDb: [0, 9] },
  space: { depthDb: [0, 9], frequencyHz: [500, 6000], sensitivityDb: [-60, -12], releaseMs: [80, 1000] },
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function isMixEffectSettings(value: unknown): value is MixEffectSettings {
  if (!isObject(value) || typeof value.bypass !== 'boolean') return false;
  for (const group of ['eq', 'compressor', 'space'] as const) {
    const part = value[group];
    if (!isObject(part) || typeof part.enabled !== 'boolean') return false;
    for (const [key, [low, high]] of Object.entries(MIX_EFFECT_RANGES[group]) as [string, readonly [number, number]][]) {
      const v = part[key];
      if (typeof v !== 'number' || !Number.isFinite(v) || v < low || v > high) return false;
    }
  }
  return true;
}

/** A copy of checked settings holding only the members the effects read. */
export function copyMixEffects(s: MixEffectSettings): MixEffectSettings {
  return {
    bypass: s.bypass,
    eq: { enabled: s.eq.enabled, highpassHz: s.eq.highpassHz, warmthDb: s.eq.warmthDb, presenceDb: s.eq.presenceDb, airDb: s.eq.airDb },
    compressor: {
      enabled: s.compressor.enabled,
      thresholdDb: s.compressor.thresholdDb,
      ratio: s.compressor.ratio,
      attackMs: s.compressor.attackMs,
      releaseMs: s.compressor.releaseMs,
      makeupDb: s.compressor.makeupDb,
    },
    space: {
      enabled: s.space.enabled,
      depthDb: s.space.depthDb,
      frequencyHz: s.space.frequencyHz,
      sensitivityDb: s.space.sensitivityDb,
      releaseMs: s.space.releaseMs,
    },
  };
}

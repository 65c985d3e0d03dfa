// The equal-power pan law of the mix: a mono voice keeps its power wherever it is placed,
// 0.7071 on each side at the centre.

/** [left, right] gains for a pan in −1..1 (values outside are limited). */
export function equalPowerGains(pan: number): [number, number] {
  const angle = ((Math.min(1, Math.max(-1, pan)) + 1) / 2) * (Math.PI / 2);
  return [Math.cos(angle), Math.sin(angle)];
}

/** [left, right] gains of a two-channel source: the balance law keeps its own image. */
export function balanceGains(pan: number): [number, number] {
  return [Math.cos(Math.max(0, pan) * (Math.PI / 2)), Math.cos(Math.max(0, -pan) * (Math.PI / 2))];
}

export function equalPowerPan(samples: Float32Array, pan: number): [Float32Array, Float32Array] {
  const [left, right] = equalPowerGains(pan);
  return [samples.map((v) => v * left), samples.map((v) => v * right)];
}

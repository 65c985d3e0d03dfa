// The equal-power pan law of the mix: a mono voice keeps its power wherever it is placed,
// 0.7071 on each side at the centre.

/** [left, right] gains for a pan in −1..1 (values outside are limited). */
export function equalPowerGains(pan: number): [number, number] {
  const angle = ((Math.min(1, Math.max(-1, pan)) + 1) / 2) * (Math.PI / 2);
  return [Math.cos(angle), Math.sin(angle)];
}

export function equalPowerPan(samples: Float32Array, pan: number): [Float32Array, Float32Array] {
  const [left, right] = equalPowerGains(pan);
  return [samples.map((v) => v * left), samples.map((v) => v * right)];
}

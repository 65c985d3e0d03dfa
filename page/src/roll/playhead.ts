// The playhead is its own canvas over the plot, repainted each animation frame while
// playing, so moving it never redraws the plot underneath.

export function drawPlayhead(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  fraction: number | null | undefined,
  colour: string,
  pixelRatio: number,
): void {
  context.clearRect(0, 0, width, height);
  if (fraction == null || !Number.isFinite(fraction) || fraction < 0 || fraction > 1) return;
  const ratio = pixelRatio > 0 ? pixelRatio : 1;
  const line = Math.max(1, Math.round(1.5 * ratio));
  const x = Math.max(0, Math.min(width - line, Math.round(fraction * width)));
  const middle = x + line / 2;
  context.fillStyle = colour;
  context.fillRect(x, 0, line, height);
  context.beginPath();
  context.moveTo(middle - 4 * ratio, 0);
  context.lineTo(middle + 4 * ratio, 0);
  context.lineTo(middle, 7 * ratio);
  context.closePath();
  context.fill();
}

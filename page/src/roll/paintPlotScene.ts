// Paints a plot scene on a 2D canvas the way the SVG draws the same shapes: hairline strokes
// and dashes in CSS pixels whatever the zoom, bars with the wide form's rounded corners, and
// the overlays' 2 px outline inside each selected note's box.
import { CORNER_UNITS, type MarkLayer } from './noteMarks';
import type { CurveKind, PlotScene } from './plotScene';
import { PLOT_UNITS } from './plotUnits';

export interface CanvasSize {
  /** CSS pixels of the plot. */
  width: number;
  height: number;
  /** Device pixels a CSS pixel. */
  ratio: number;
  /** Plot units down the plot: its lanes times a lane's height. */
  units: number;
}

const CURVE_LOOKS: Record<CurveKind, { colour: string; dash: number[] }> = {
  original: { colour: 'var(--accent)', dash: [5, 3] },
  corrected: { colour: 'var(--corrected)', dash: [] },
};
const OUTLINE_PX = 2;
const OUTLINE_RADIUS_PX = 3;

const dashes = (dash: string | undefined) => (dash ? dash.split(' ').map(Number) : []);

/** Adds a group's shape at offset i to the path: a bar, or a drift line for that layer. */
function shape(context: CanvasRenderingContext2D, layer: MarkLayer, shapes: readonly number[], i: number, sx: number, sy: number) {
  const x = shapes[i];
  const y = shapes[i + 1];
  if (layer === 'drift') {
    context.moveTo(x * sx, y * sy);
    context.lineTo(shapes[i + 2] * sx, shapes[i + 3] * sy);
    return;
  }
  const width = shapes[i + 2];
  const height = shapes[i + 3];
  // Corners as the wide form rounds them; under a unit across nobody sees them.
  const rx = width < 1 ? 0 : Math.min(CORNER_UNITS, width / 2);
  if (rx === 0 || !context.roundRect) {
    context.rect(x * sx, y * sy, width * sx, height * sy);
    return;
  }
  const ry = Math.min(CORNER_UNITS, height / 2);
  context.roundRect(x * sx, y * sy, width * sx, height * sy, [{ x: rx * sx, y: ry * sy }]);
}

/** Paints the scene over a cleared canvas; colour turns the SVG's CSS colours into ones a canvas takes. */
export function paintPlotScene(context: CanvasRenderingContext2D, scene: PlotScene, size: CanvasSize, colour: (css: string) => string) {
  const { width, height, ratio } = size;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, context.canvas.width, context.canvas.height);
  if (!(width > 0 && height > 0 && size.units > 0)) return;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  const sx = width / PLOT_UNITS;
  const sy = height / size.units;

  context.lineWidth = 1;
  for (const { paint, shapes } of scene.notes) {
    context.beginPath();
    for (let i = 0; i < shapes.length; i += 4) shape(context, paint.layer, shapes, i, sx, sy);
    if (paint.fill !== 'none') {
      context.fillStyle = colour(paint.fill);
      context.fill();
    }
    if (paint.stroke) {
      context.globalAlpha = paint.strokeOpacity ?? 1;
      context.setLineDash(dashes(paint.dash));
      context.strokeStyle = colour(paint.stroke);
      context.stroke();
      context.globalAlpha = 1;
    }
  }

  context.lineWidth = 2;
  for (const { kind, points, ends } of scene.curves) {
    if (ends.length === 0) continue;
    context.beginPath();
    let from = 0;
    for (const end of ends) {
      context.moveTo(points[from] * sx, points[from + 1] * sy);
      for (let i = from + 2; i < end; i += 2) context.lineTo(points[i] * sx, points[i + 1] * sy);
      from = end;
    }
    context.setLineDash(CURVE_LOOKS[kind].dash);
    context.strokeStyle = colour(CURVE_LOOKS[kind].colour);
    context.stroke();
  }

  context.lineWidth = OUTLINE_PX;
  context.setLineDash([]);
  for (const { colour: outline, box } of scene.outlines) {
    // The stroke lies inside the box, as a border does.
    const inset = OUTLINE_PX / 2;
    const w = Math.max(0, box.width * width - OUTLINE_PX);
    const h = Math.max(0, box.height * height - OUTLINE_PX);
    context.beginPath();
    if (context.roundRect) context.roundRect(box.left * width + inset, box.top * height + inset, w, h, Math.min(OUTLINE_RADIUS_PX - inset, w / 2));
    else context.rect(box.left * width + inset, box.top * height + inset, w, h);
    context.strokeStyle = colour(outline);
    context.stroke();
  }
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type Side = 'bottom' | 'top';
export type Align = 'start' | 'end';

export interface Placement {
  left: number;
  top: number;
  side: Side;
}

/**
 * Where a floating layer goes: below its anchor when it fits there or when there is at
 * least as much room below as above, else above; then clamped `margin` px inside the
 * viewport. The side stays as chosen even when the clamp moved the layer.
 */
export function placeFloating(
  anchor: Box,
  layer: Pick<Box, 'width' | 'height'>,
  viewport: Box,
  align: Align = 'start',
  gap = 6,
  margin = 8,
): Placement {
  const areaLeft = viewport.left + margin;
  const areaTop = viewport.top + margin;
  const areaRight = viewport.left + viewport.width - margin;
  const areaBottom = viewport.top + viewport.height - margin;
  const anchorBottom = anchor.top + anchor.height;
  const below = areaBottom - anchorBottom - gap;
  const above = anchor.top - gap - areaTop;
  const side: Side = layer.height <= below || below >= above ? 'bottom' : 'top';
  const top = side === 'bottom' ? anchorBottom + gap : anchor.top - gap - layer.height;
  const start = align === 'start' ? anchor.left : anchor.left + anchor.width - layer.width;
  return {
    left: Math.max(areaLeft, Math.min(start, areaRight - layer.width)),
    top: Math.max(areaTop, Math.min(top, areaBottom - layer.height)),
    side,
  };
}

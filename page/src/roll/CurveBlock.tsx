// One block of a pitch curve, drawn at the plot's draw scale from the block's own origin as
// a single path of its runs.
import { memo } from 'react';
import type { PitchFrame } from '../domain/audio';
import { pitchPolylines } from './pitchCurves';
import { type DrawScale, BLOCK_UNITS, blockSeconds } from './plotBlocks';

interface CurveBlockProps {
  index: number;
  frames: readonly PitchFrame[];
  scale: DrawScale;
  /** Pixel columns across the scale's span; none draws every frame. */
  columns?: number;
  kind: 'original' | 'corrected';
}

function CurveBlockLayer({ index, frames, scale, columns, kind }: CurveBlockProps) {
  const seconds = blockSeconds(scale);
  const origin = index * seconds;
  let d = '';
  for (const run of pitchPolylines(frames, origin, scale.span, scale.top, columns, origin + seconds)) d += `M${run}`;
  if (!d) return null;
  return (
    <path
      className={`pitch-curve ${kind}`}
      transform={`translate(${index * BLOCK_UNITS} 0)`}
      d={d}
      fill="none"
      stroke={kind === 'original' ? 'var(--accent)' : 'var(--corrected)'}
      strokeWidth={2}
      strokeDasharray={kind === 'original' ? '5 3' : undefined}
      vectorEffect="non-scaling-stroke"
    />
  );
}

export const CurveBlock = memo(CurveBlockLayer);

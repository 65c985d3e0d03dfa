// The chain screens' stroke glyphs, drawn on a 16 by 16 grid in the current text colour.
// Category keys double as glyph keys, so every category has its glyph.
import type { ChainCategory } from '../domain/pluginChain';

type GlyphName =
  | ChainCategory
  | 'split'
  | 'merge'
  | 'power'
  | 'plus'
  | 'window'
  | 'source'
  | 'output'
  | 'more'
  | 'search'
  | 'star';

interface Shape {
  d: string[];
  /** Drawn at low strength under the rest. */
  faint?: string[];
}

export const GLYPHS: Record<GlyphName, Shape> = {
  tone: { d: ['M1.5 8c1.6-4 3.2-4 4.8 0s3.2 4 4.8 0 2.4-3 3.4-1.5'] },
  dynamics: { d: ['M2 13.5L8 7.5L14 5'], faint: ['M2 13.5V2.5', 'M2 13.5H14'] },
  space: { d: ['M3 8h.01', 'M6 5.5a3.5 3.5 0 0 1 0 5', 'M9 3.5a6 6 0 0 1 0 9', 'M12 1.5a9 9 0 0 1 0 13'] },
  repair: { d: ['M8 1.5L9.6 6.4L14.5 8L9.6 9.6L8 14.5L6.4 9.6L1.5 8L6.4 6.4Z'] },
  voice: { d: ['M8 1.5a2.5 2.5 0 0 1 2.5 2.5v3.5a2.5 2.5 0 0 1-5 0V4A2.5 2.5 0 0 1 8 1.5Z', 'M3.5 7.5a4.5 4.5 0 0 0 9 0', 'M8 12v2.5'] },
  suite: { d: ['M8 2L14 5L8 8L2 5Z', 'M2 8L8 11L14 8', 'M2 11L8 14L14 11'] },
  utility: { d: ['M3 13V9', 'M6.3 13V4', 'M9.7 13V7', 'M13 13V3'] },
  split: { d: ['M1.5 8H6', 'M6 8C8 8 8 4 11 4H14', 'M6 8C8 8 8 12 11 12H14', 'M12 2.5L14 4L12 5.5', 'M12 10.5L14 12L12 13.5'] },
  merge: { d: ['M2 4H5C8 4 8 8 10 8', 'M2 12H5C8 12 8 8 10 8', 'M10 8H14', 'M12 6.5L14 8L12 9.5'] },
  power: { d: ['M8 2v5.5', 'M4.8 4.2a5.2 5.2 0 1 0 6.4 0'] },
  plus: { d: ['M8 3v10', 'M3 8h10'] },
  window: { d: ['M2 3.5h12v9H2Z', 'M2 6h12', 'M4 4.75h.01', 'M5.75 4.75h.01'] },
  source: { d: ['M2 7v2', 'M4.4 5v6', 'M6.8 3v10', 'M9.2 5.5v5', 'M11.6 4v8', 'M14 6.5v3'] },
  output: { d: ['M2 6h3l4-3v10l-4-3H2Z', 'M11 5.5a3.5 3.5 0 0 1 0 5', 'M12.8 3.5a6.3 6.3 0 0 1 0 9'] },
  more: { d: ['M3.5 8h.01', 'M8 8h.01', 'M12.5 8h.01'] },
  search: { d: ['M7 2.5a4.5 4.5 0 1 1 0 9a4.5 4.5 0 0 1 0-9Z', 'M10.3 10.3L14 14'] },
  star: { d: ['M8 1.8L9.9 5.9L14.3 6.3L11 9.2L12 13.6L8 11.3L4 13.6L5 9.2L1.7 6.3L6.1 5.9Z'] },
};

export function ChainGlyph({ name, size = 16, className }: { name: GlyphName; size?: number; className?: string }) {
  const shape = GLYPHS[name];
  return (
    <svg
      className={className ? `chain-glyph ${className}` : 'chain-glyph'}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      data-glyph={name}
    >
      {shape.faint?.map((d) => <path key={d} d={d} opacity={0.35} />)}
      {shape.d.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

export type { GlyphName };

// The plugin-chain editor's glyphs for plugin categories and chain actions: line drawings on
// the kit's 16-unit grid, so they sit beside its icons without a second look.
import type { IconShape } from '../ui/icons';
import { LineGlyph } from '../ui/Icon';

export const CATEGORY_GLYPHS = {
  tone: { lines: ['M1.5 8c1.2-4.5 2.6-4.5 3.8 0s2.6 4.5 3.8 0 2.6-4.5 3.8 0', 'M14.5 5v6'] },
  dynamics: { lines: ['M2 13.5h12', 'M2 13.5L14 4', 'M10 2.5v11', 'M8.5 6.5h3'] },
  space: { lines: ['M3 6.5v3', 'M6 5a4 4 0 0 1 0 6', 'M9 3a6.5 6.5 0 0 1 0 10', 'M12 1.8a8.5 8.5 0 0 1 0 12.4'] },
  repair: { lines: ['M8 1.5v4', 'M8 10.5v4', 'M1.5 8h4', 'M10.5 8h4', 'M3.8 3.8l2 2', 'M10.2 10.2l2 2', 'M3.8 12.2l2-2', 'M10.2 5.8l2-2'] },
  voice: { lines: ['M8 1.5a2.5 2.5 0 0 1 2.5 2.5v3.5a2.5 2.5 0 0 1-5 0V4A2.5 2.5 0 0 1 8 1.5Z', 'M3.5 7.5a4.5 4.5 0 0 0 9 0', 'M8 12v2.5', 'M5.5 14.5h5'] },
  suite: { lines: ['M8 2l6 3-6 3-6-3Z', 'M2 8l6 3 6-3', 'M2 11l6 3 6-3'] },
  utility: { lines: ['M3 13.5V9', 'M6.3 13.5V4', 'M9.7 13.5V7', 'M13 13.5V2.5'] },
  split: { lines: ['M1.5 8H6', 'M6 8l3.5-4.5h5', 'M6 8l3.5 4.5h5', 'M12.5 1.5l2 2-2 2', 'M12.5 10.5l2 2-2 2'] },
  merge: { lines: ['M1.5 3.5h4L9 8', 'M1.5 12.5h4L9 8', 'M9 8h5.5', 'M12.5 6l2 2-2 2'] },
  power: { lines: ['M8 1.5V8', 'M4.6 4a5.5 5.5 0 1 0 6.8 0'] },
  plus: { lines: ['M8 2.5v11', 'M2.5 8h11'] },
  window: { lines: ['M2 2.5h12v11H2Z', 'M2 5.5h12', 'M4 4h.01', 'M6 4h.01'] },
  source: { lines: ['M2 8h3.5', 'M8.5 5a3 3 0 1 1 0 6a3 3 0 0 1 0-6Z', 'M11.5 8H14'], solid: ['M1 6.5h1.6v3H1Z'] },
  output: { lines: ['M2 8h3', 'M5.5 5a3 3 0 1 1 0 6a3 3 0 0 1 0-6Z', 'M8.5 8H14', 'M12 6l2 2-2 2'] },
  more: { solid: ['M2 8a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 0 0-2.8 0Z', 'M6.6 8a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 0 0-2.8 0Z', 'M11.2 8a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 0 0-2.8 0Z'] },
  search: { lines: ['M7 2.5a4.5 4.5 0 1 1 0 9a4.5 4.5 0 0 1 0-9Z', 'M10.3 10.3l3.2 3.2'] },
  star: { lines: ['M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6Z'] },
} satisfies Record<string, IconShape>;

export type CategoryGlyphName = keyof typeof CATEGORY_GLYPHS;

export interface CategoryGlyphProps {
  name: CategoryGlyphName;
  size?: number;
  title?: string;
  className?: string;
}

export function CategoryGlyph({ name, size = 16, title, className }: CategoryGlyphProps) {
  return <LineGlyph shape={CATEGORY_GLYPHS[name]} name={name} size={size} title={title} className={className} />;
}

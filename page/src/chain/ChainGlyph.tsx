// The chain screens draw their glyphs with the kit's category set: one drawing of each.
export { CategoryGlyph as ChainGlyph } from '../tracks/categoryGlyphs';

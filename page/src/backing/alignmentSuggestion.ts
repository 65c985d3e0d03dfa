// The offset the auto-alignment panel suggests from an alignment result: the song match when
// it is reliable, else the nearest placement (less than half an eighth note away) that puts
// the instrumental's pulse under the vocal's attacks.
import type { AlignmentResult } from '../analysis/alignment';
import { wrapPhase } from '../analysis/alignment';
import type { MixState } from '../domain/mixState';

/** The instrumental's offset range, seconds; positive starts it later than the vocal. */
export const MAX_OFFSET_SECONDS = 30;
/** Offsets closer than this read as the same placement. */
export const SAME_OFFSET_SECONDS = 0.005;
const RHYTHM_EDGE_SECONDS = 0.02;

export interface AlignmentSuggestion {
  offset: number;
  kind: 'song' | 'rhythm';
  agreement: number;
  sectionCount: number;
  phraseCount: number;
  uncertainty: number;
}

export interface AlignmentPreview {
  before: number;
  suggestion: number;
  position: number;
}

export function alignmentSuggestion(result: AlignmentResult | null, offset: number): AlignmentSuggestion | null {
  if (!result || !Number.isFinite(offset)) return null;
  if (result.reliable && Number.isFinite(result.offset) && Math.abs(result.offset) <= MAX_OFFSET_SECONDS) {
    const { agreement, uncertainty } = result;
    return { offset: result.offset, kind: 'song', agreement, sectionCount: result.sections.length, phraseCount: 0, uncertainty };
  }
  const rhythm = result.rhythm;
  if (!rhythm?.reliable || !Number.isFinite(rhythm.phase) || !(rhythm.period > 0)) return null;
  const shift = wrapPhase(rhythm.phase - offset, rhythm.period);
  if (Math.abs(shift) > rhythm.period / 2 - RHYTHM_EDGE_SECONDS) return null;
  const suggested = Math.round((offset + shift) * 100) / 100;
  if (Math.abs(suggested) > MAX_OFFSET_SECONDS) return null;
  const { agreement, phraseCount, uncertainty } = rhythm;
  return { offset: suggested, kind: 'rhythm', agreement, sectionCount: rhythm.sections.length, phraseCount, uncertainty };
}

export function alignmentPreview(result: AlignmentResult | null, offset: number, position: number): AlignmentPreview | null {
  const suggestion = alignmentSuggestion(result, offset);
  if (!suggestion || !Number.isFinite(position)) return null;
  return { before: offset, suggestion: suggestion.offset, position };
}

/**
 * Whether a suggestion being heard outlives a change of the mix: it is heard with one
 * instrumental at one offset, and its revert would undo whatever replaced either.
 */
export const keepsAlignmentPreview = (current: MixState, next: MixState) =>
  next.backing === current.backing && next.offset === current.offset;

export function describeOffset(seconds: number): string {
  if (Math.abs(seconds) < SAME_OFFSET_SECONDS) return 'start together';
  return `instrumental ${Math.round(Math.abs(seconds) * 1000)} ms ${seconds < 0 ? 'earlier' : 'later'}`;
}

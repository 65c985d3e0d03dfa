// When the note menu offers its two harmony entries: holding a note needs a generated voice
// (imported voices sing what they sing); a chord tone needs voices, and is greyed without chords.
import type { HarmonyVoice } from './harmonyVoice';

export interface NoteMenuHarmony {
  holdAvailable: boolean;
  /** Absent: the entry is not shown; false: shown disabled. */
  chordAvailable: boolean | undefined;
}

export function noteMenuHarmony(voices: readonly Pick<HarmonyVoice, 'source'>[], chordCount: number): NoteMenuHarmony {
  return {
    holdAvailable: voices.some((voice) => voice.source === undefined),
    chordAvailable: voices.length === 0 ? undefined : chordCount > 0,
  };
}

// The notes' source levels for the note volume lane. They change only with the notes' shape,
// so they are measured again when the analysis, its splits or its merges change, not after
// other edits; an answer that arrives after a newer run started is dropped.
import { useEffect, useRef, useState } from 'react';
import { desktopApi, hasDesktopShell } from '../backend/client';
import type { NoteLevel } from '../domain/audio';
import type { VocalSettings } from '../domain/session';

export const LEVELS_UNMEASURED = 'Source levels could not be measured. Volume editing remains available.';

const NO_LEVELS: NoteLevel[] = [];

export interface NoteLevelsState {
  levels: NoteLevel[];
  error: string | null;
}

const EMPTY: NoteLevelsState = { levels: NO_LEVELS, error: null };

/** analysis is the analysis object itself (its folded form included), so a new one measures again. */
export function useNoteLevels(analysisId: string | null, analysis: object | null, settings: VocalSettings): NoteLevelsState {
  const [state, setState] = useState(EMPTY);
  const latest = useRef(settings);
  latest.current = settings;
  const { noteSplits, noteMerges } = settings;
  useEffect(() => {
    setState(EMPTY);
    if (!analysisId || !hasDesktopShell()) return;
    let wanted = true;
    desktopApi.noteLevels({ analysisId, settings: latest.current }).then(
      (levels) => wanted && setState({ levels, error: null }),
      () => wanted && setState({ levels: NO_LEVELS, error: LEVELS_UNMEASURED }),
    );
    return () => {
      wanted = false;
    };
  }, [analysisId, analysis, noteSplits, noteMerges]);
  return state;
}

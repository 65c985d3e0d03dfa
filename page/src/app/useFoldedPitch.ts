// Asks the core once per analysis record for its octave-folded form. The weak set keeps
// the question per record, so a restored or new analysis is asked again; failures are
// ignored and the reducer drops a fold that no longer matches.
import { useEffect, useState } from 'react';
import { desktopApi, hasDesktopShell } from '../backend/client';
import type { PitchAnalysis } from '../domain/audio';
import type { SessionAction, SessionState } from '../domain/session';

export function useFoldedPitch(
  vocals: readonly (readonly [string, SessionState])[],
  dispatch: (vocalId: string, action: SessionAction) => void,
): void {
  const [asked] = useState(() => new WeakSet<PitchAnalysis>());
  useEffect(() => {
    if (!hasDesktopShell()) return;
    for (const [vocalId, state] of vocals) {
      const analysis = state.analysis;
      if (analysis.kind !== 'ready' || analysis.folded || asked.has(analysis.analysis)) continue;
      asked.add(analysis.analysis);
      const analysisId = analysis.analysis.analysisId;
      desktopApi.foldedPitch(analysisId).then(
        (folded) => {
          if (folded) dispatch(vocalId, { type: 'analyse/folded', analysisId, folded });
        },
        () => undefined,
      );
    }
  });
}

// The voice engine as the frame holds it: one engine per frame, fed the current inputs after
// every render, redrawing the page whenever its results change.
import { useEffect, useMemo, useReducer, useRef } from 'react';
import { browserDecodeContext } from '../export/exportSources';
import { HarmonyVoiceEngine, type EngineArgs, type EngineServices, type HarmonyVoiceState } from './harmonyVoiceEngine';
import type { DecodeAt } from './rvcRun';

/** The webview's decoder at the lead's rate: files of another rate are resampled. */
export const decodeAtRate: DecodeAt = (bytes, sampleRate) => browserDecodeContext(sampleRate).decodeAudioData(bytes);

const productServices: EngineServices = { decode: decodeAtRate };

export function useHarmonyVoiceEngine(args: EngineArgs, services: EngineServices = productServices): HarmonyVoiceState[] {
  const [version, redraw] = useReducer((count: number) => count + 1, 0);
  const engine = useRef<HarmonyVoiceEngine | null>(null);
  if (engine.current === null) engine.current = new HarmonyVoiceEngine(services, redraw);

  useEffect(() => {
    const current = engine.current ?? new HarmonyVoiceEngine(services, redraw);
    engine.current = current;
    return () => {
      current.dispose();
      engine.current = null;
    };
  }, [services]);

  const { inputs, voices, leadNotes, markers, scope, model } = args;
  useEffect(() => {
    engine.current?.schedule({ inputs, voices, leadNotes, markers, scope, model });
  }, [inputs, voices, leadNotes, markers, scope, model, services]);

  return useMemo(
    () => engine.current?.states({ inputs, voices, leadNotes, markers, scope, model }) ?? [],
    // The engine's results change in place; `version` says when.
    [inputs, voices, leadNotes, markers, scope, model, version],
  );
}

// The frame's operations on the harmony voices: add at an interval, import a file (through
// the file dialog or a typed path), change and remove. An import holds the frame's
// operation mark so nothing else starts while the core copies the file.
import { useCallback, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from 'react';
import { desktopApi, normalizeError } from '../backend/client';
import { filePickers } from '../backend/filePickers';
import type { MixState } from '../domain/mixState';
import type { HarmonyPatch } from './harmonyEdits';
import { harmonyFileName, withVoiceAdded, withVoiceChanged } from './harmonyMix';
import { importedHarmonyVoice, localId, newHarmonyVoice } from './harmonyVoice';

export interface HarmonyOperationsInputs {
  setMix: Dispatch<SetStateAction<MixState>>;
  operation: RefObject<boolean>;
  /** Whether the song has chords now: a new voice then follows them. */
  hasChords: boolean;
  pickHarmonyFile?: () => Promise<string | null>;
  importHarmonyFile?: (request: { sourcePath: string; fileId: string }) => Promise<unknown>;
}

export interface HarmonyOperations {
  add: (steps: number) => void;
  importVoice: (path?: string) => Promise<void>;
  change: (id: string, patch: HarmonyPatch | null) => void;
  importing: boolean;
  importError: string | null;
}

export function useHarmonyOperations(inputs: HarmonyOperationsInputs): HarmonyOperations {
  const latest = useRef(inputs);
  latest.current = inputs;
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState<string | null>(null);

  const add = useCallback((steps: number) => {
    const { setMix, hasChords } = latest.current;
    setMix((mix) => withVoiceAdded(mix, (voices) => newHarmonyVoice(voices, steps, localId('h'), hasChords)));
  }, []);

  const change = useCallback((id: string, patch: HarmonyPatch | null) => latest.current.setMix((mix) => withVoiceChanged(mix, id, patch)), []);

  const importVoice = useCallback(async (typed?: string) => {
    const { operation } = latest.current;
    if (operation.current) return;
    operation.current = true;
    setImporting(true);
    setImportError(null);
    try {
      const path = typed ?? (await (latest.current.pickHarmonyFile ?? filePickers.pickHarmonyFile)());
      if (!path) return;
      const fileId = localId('f');
      await (latest.current.importHarmonyFile ?? desktopApi.importHarmonyFile)({ sourcePath: path, fileId });
      const source = { fileId, fileName: harmonyFileName(path) };
      latest.current.setMix((mix) => withVoiceAdded(mix, (voices) => importedHarmonyVoice(voices, localId('h'), source)));
    } catch (failure) {
      setImportError(normalizeError(failure, 'import_harmony_file').message);
    } finally {
      operation.current = false;
      setImporting(false);
    }
  }, []);

  return { add, importVoice, change, importing, importError };
}

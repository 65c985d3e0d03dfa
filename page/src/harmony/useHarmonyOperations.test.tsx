import { act, useRef, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { MixState } from '../domain/mixState';
import { render } from '../testing/render';
import { useHarmonyOperations, type HarmonyOperations, type HarmonyOperationsInputs } from './useHarmonyOperations';

const base: MixState = { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null };

function harness(start: MixState, deps: Partial<HarmonyOperationsInputs>) {
  const seen: { ops?: HarmonyOperations; mix?: MixState; operation?: { current: boolean } } = {};
  function Host() {
    const [mix, setMix] = useState(start);
    const operation = useRef(false);
    seen.ops = useHarmonyOperations({ setMix, operation, hasChords: true, ...deps });
    seen.mix = mix;
    seen.operation = operation;
    return null;
  }
  render(<Host />);
  return seen;
}

describe('useHarmonyOperations', () => {
  it('imports a picked file under a new file id, names the voice after it, and holds the operation meanwhile', async () => {
    let finish!: () => void;
    const importHarmonyFile = vi.fn((_request: { sourcePath: string; fileId: string }) => new Promise<void>((done) => (finish = done)));
    const seen = harness(base, { pickHarmonyFile: async () => '/takes/alto.final.wav', importHarmonyFile });
    let running!: Promise<void>;
    act(() => void (running = seen.ops!.importVoice()));
    await vi.waitFor(() => expect(importHarmonyFile).toHaveBeenCalledOnce(), { timeout: 1000 });
    expect(seen.operation!.current).toBe(true);
    expect(seen.ops!.importing).toBe(true);
    const { fileId, sourcePath } = importHarmonyFile.mock.calls[0][0];
    expect(sourcePath).toBe('/takes/alto.final.wav');
    expect(fileId).toMatch(/^f[0-9a-z]+$/);
    await act(async () => {
      finish();
      await running;
    });
    expect(seen.mix!.harmonies).toEqual([expect.objectContaining({ name: 'alto.final', steps: 0, source: { fileId, fileName: 'alto.final.wav' } })]);
    expect([seen.operation!.current, seen.ops!.importing]).toEqual([false, false]);
  });

  it('shows a failed import as the import error and adds nothing; a cancelled pick does nothing', async () => {
    const failing = harness(base, { pickHarmonyFile: async () => '/takes/a.wav', importHarmonyFile: async () => Promise.reject({ code: 'io', operation: 'import_harmony_file', message: 'The harmony could not be imported.' }) });
    await act(() => failing.ops!.importVoice());
    expect(failing.ops!.importError).toBe('The harmony could not be imported.');
    expect(failing.mix!.harmonies).toBeUndefined();
    const importHarmonyFile = vi.fn();
    const cancelled = harness(base, { pickHarmonyFile: async () => null, importHarmonyFile });
    await act(() => cancelled.ops!.importVoice());
    expect(importHarmonyFile).not.toHaveBeenCalled();
  });

  it('adds a voice that follows the chords when the song has them, and starts no import while another operation runs', async () => {
    const pick = vi.fn(async () => '/a.wav');
    const seen = harness(base, { pickHarmonyFile: pick, importHarmonyFile: async () => null });
    act(() => seen.ops!.add(-2));
    expect(seen.mix!.harmonies).toEqual([expect.objectContaining({ steps: -2, name: 'Third below', followChords: true })]);
    seen.operation!.current = true;
    await act(() => seen.ops!.importVoice());
    expect(pick).not.toHaveBeenCalled();
  });
});

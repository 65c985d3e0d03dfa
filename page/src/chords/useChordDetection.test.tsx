import { act, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SongChord } from '../domain/session';
import { startedWorkers } from '../testing/fakeWorker';
import { render } from '../testing/render';
import { useChordDetection, type ChordDetection, type ChordDetectionInputs } from './useChordDetection';

vi.mock('../analysis/workers', async () => ({ startChordsWorker: (await import('../testing/fakeWorker')).fakeStarter('chords') }));
const started = startedWorkers('chords');
afterEach(() => {
  started.length = 0;
});

// Two channels, 0.2 and 0.6: the mono mix is 0.4.
const aligned = {
  numberOfChannels: 2,
  length: 4,
  sampleRate: 1000,
  getChannelData: (c: number) => new Float32Array(4).fill(c === 0 ? 0.2 : 0.6),
} as unknown as AudioBuffer;
const grid = { beatSeconds: 0.5, firstBeat: 0.1, beatsPerBar: 4, firstDownbeat: 0.1 };
const detected = [{ start: 1.5, end: 3.5, root: 9, quality: 'min', confidence: 0.8 }];

function harness(patch: Partial<ChordDetectionInputs> = {}) {
  const hook: { current: ChordDetection } = { current: null! };
  const stored: SongChord[][] = [];
  let setChords!: (chords: SongChord[] | undefined) => void;
  function Harness() {
    const [chords, set] = useState<SongChord[] | undefined>(undefined);
    setChords = set;
    hook.current = useChordDetection({
      alignedBacking: () => aligned,
      backingReady: true,
      grid,
      key: { tonic: 'A', scale: 'minor' },
      offset: 0.5,
      analysed: true,
      chords,
      onChords: (next) => {
        stored.push(next);
        set(next);
      },
      ...patch,
    });
    return null;
  }
  render(<Harness />);
  return { hook, stored, clear: () => act(() => setChords(undefined)) };
}

describe('useChordDetection', () => {
  it('starts once the instrumental, a grid and an analysis are there, and stores the chords in the instrumental time', () => {
    const { hook, stored } = harness();
    expect(started).toHaveLength(1);
    expect(hook.current.status).toBe('detecting');
    expect(started[0].message).toMatchObject({ sampleRate: 1000, grid, key: { tonic: 'A', scale: 'minor' } });
    expect([...(started[0].message.samples as Float32Array)]).toEqual(new Array(4).fill(Math.fround(0.4)));
    act(() => started[0].reply({ chords: detected }));
    expect(started[0].terminated).toBe(true);
    expect(hook.current.status).toBe('idle');
    expect(stored).toEqual([[{ ...detected[0], start: 1, end: 3 }]]);
    // Stored chords, even none, stop it from starting again by itself.
    expect(started).toHaveLength(1);
  });

  it.each([
    ['no aligned instrumental ready', { backingReady: false }],
    ['no grid', { grid: null }],
    ['no analysis of the lead', { analysed: false }],
  ])('waits with %s', (_, patch) => {
    const { hook } = harness(patch);
    expect(started).toHaveLength(0);
    expect(hook.current.status).toBe('idle');
  });

  it('after an error it waits to be asked; asked again, a new run replaces it', () => {
    const { hook, stored, clear } = harness();
    act(() => started[0].reply({ error: true }));
    expect(hook.current.status).toBe('error');
    clear();
    expect(started).toHaveLength(1);
    act(() => hook.current.detect!());
    act(() => hook.current.detect!());
    expect(started[1].terminated).toBe(true);
    act(() => started[1].reply({ chords: detected }));
    expect(stored).toEqual([]);
    act(() => started[2].reply({ chords: [] }));
    expect(hook.current.status).toBe('idle');
    expect(stored).toEqual([[]]);
  });
});

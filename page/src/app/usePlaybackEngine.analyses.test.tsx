import { act, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PlaybackDeps, PlaybackInputs } from '../audio/playbackTransport';
import { loudestChannelCopy } from '../backing/instrumentalAnalysisHooks';
import { startedWorkers } from '../testing/fakeWorker';
import { mixHandle, standInContext } from '../testing/playbackStandIns';
import { render } from '../testing/render';
import { usePlaybackEngine, type PlaybackEngine } from './usePlaybackEngine';

vi.mock('../analysis/workers', async () => {
  const { fakeStarter } = await import('../testing/fakeWorker');
  return {
    startBeatGridWorker: fakeStarter('beat'),
    startBackingKeyWorker: fakeStarter('key'),
    startAlignmentWorker: fakeStarter('alignment'),
    startChordsWorker: fakeStarter('chords'),
  };
});

const started = { beat: startedWorkers('beat'), key: startedWorkers('key'), alignment: startedWorkers('alignment') };
const last = (kind: keyof typeof started) => started[kind][started[kind].length - 1];

afterEach(() => {
  for (const list of Object.values(started)) list.length = 0;
  vi.useRealTimers();
});

// The vocal is one channel of 0.5; an instrumental's bytes hold its first sample value:
// channel 0 carries it, channel 1 twice it, so channel 1 is the loudest.
const instrumental = (level: number) => new Float32Array([level]).buffer;
const decode = (bytes: ArrayBuffer) => {
  if (bytes.byteLength !== 4) return [new Float32Array(2000).fill(0.5)];
  const level = new Float32Array(bytes)[0];
  return [new Float32Array(1500).fill(level), new Float32Array(1500).fill(2 * level)];
};

const grid = { bpm: 100, phase: 0.3, confidence: 0.9, reliable: true };

function harness() {
  const deps: PlaybackDeps = {
    originalAudio: async () => new ArrayBuffer(8),
    correctedAudio: vi.fn(),
    startMix: async () => mixHandle(),
    createContext: () => standInContext(decode),
  };
  const hook: { current: PlaybackEngine } = { current: null! };
  let setBacking!: (bytes: ArrayBuffer | null) => void;
  let setOffset!: (offset: number) => void;
  function Harness() {
    const [bytes, set] = useState<ArrayBuffer | null>(() => instrumental(0.1));
    const [offset, move] = useState(0);
    setBacking = set;
    setOffset = move;
    const inputs: PlaybackInputs = {
      renderId: null,
      source: 'original',
      enabled: true,
      loop: null,
      mix: {
        vocalLevel: 1,
        backingLevel: 0.15,
        offset,
        backingName: bytes ? 'backing.wav' : null,
        backing: bytes ? { bytes, fileName: 'backing.wav' } : undefined,
        durationSeconds: 2,
      },
      grid: { bpm: 120, phaseSeconds: 0 },
      noteGain: { renderId: null, base: [], desired: [], ids: [] },
      voices: [],
      leadMuteSpans: [],
      markers: [],
    };
    hook.current = usePlaybackEngine('asset-1', inputs, deps);
    return null;
  }
  render(<Harness />);
  return {
    hook,
    backing: (bytes: ArrayBuffer | null) => act(() => setBacking(bytes)),
    offset: (seconds: number) => act(() => setOffset(seconds)),
  };
}

// Both hooks have started and the state that says so has rendered.
const analysed = (hook: { current: PlaybackEngine }) =>
  vi.waitFor(() => {
    expect(started.alignment).toHaveLength(1);
    expect(hook.current.alignment.status).toBe('detecting');
  });

describe('the instrumental analyses the player starts', () => {
  it('a decoded instrumental starts beat, key and alignment at once, each on its own copy of its channel', async () => {
    const { hook, offset } = harness();
    await analysed(hook);
    expect(hook.current).toMatchObject({ backingReady: true, detectingBeats: true, beatGrid: null });
    expect(hook.current.backingKey.status).toBe('detecting');
    expect(hook.current.alignment.status).toBe('detecting');

    const beat = last('beat').message;
    expect(beat).toMatchObject({ sampleRate: 1000, beatsPerBar: 4 });
    expect([...(beat.samples as Float32Array).slice(0, 2)]).toEqual([0.1, 0.1].map(Math.fround));
    const key = last('key').message;
    expect([...(key.samples as Float32Array).slice(0, 2)]).toEqual([0.2, 0.2].map(Math.fround));
    const alignment = last('alignment').message;
    expect((alignment.vocal as Float32Array).length).toBe(2000);
    expect((alignment.backing as Float32Array)[0]).toBe(Math.fround(0.2));
    expect(last('alignment').transfer).toEqual([(alignment.vocal as Float32Array).buffer, (alignment.backing as Float32Array).buffer]);
    // Transferred copies: the decoded instrumental stays intact.
    expect(hook.current.alignedBacking()!.getChannelData(0)[0]).toBe(Math.fround(0.1));

    const keyResult = { candidates: [] };
    const alignmentResult = { offsetSeconds: 0.5 };
    act(() => {
      last('beat').reply({ grid });
      last('key').reply({ result: keyResult });
      last('alignment').reply({ result: alignmentResult });
    });
    expect(hook.current).toMatchObject({ beatGrid: grid, detectingBeats: false });
    expect(hook.current.backingKey).toMatchObject({ status: 'done', result: keyResult });
    expect(hook.current.alignment).toMatchObject({ status: 'done', result: alignmentResult });
    expect(started.beat.every((w) => w.terminated) && started.key[0].terminated).toBe(true);

    expect(hook.current.backingWaveform).toMatchObject({ durationSeconds: 1.5, offsetSeconds: 0 });
    offset(0.25);
    expect(hook.current.backingWaveform).toMatchObject({ durationSeconds: 1.5, offsetSeconds: 0.25 });
    expect(started.beat).toHaveLength(1);
  });

  it('another instrumental abandons the running analyses; their late replies are dropped', async () => {
    const { hook, backing } = harness();
    await analysed(hook);
    const old = { beat: last('beat'), key: last('key'), alignment: last('alignment') };
    backing(instrumental(0.3));
    // The new runs have started and the state that says so has rendered.
    await vi.waitFor(() => {
      for (const list of Object.values(started)) expect(list).toHaveLength(2);
      expect(hook.current.backingKey.status).toBe('detecting');
    });
    expect(Object.values(old).every((w) => w.terminated)).toBe(true);
    act(() => {
      old.beat.reply({ grid });
      old.key.reply({ result: { candidates: [] } });
    });
    expect(hook.current.detectingBeats).toBe(true);
    expect(hook.current.backingKey.status).toBe('detecting');
    expect(last('beat').message.samples).toEqual(new Float32Array(1500).fill(0.3));

    backing(null);
    await vi.waitFor(() => expect(hook.current.alignment.status).toBe('idle'));
    expect(hook.current).toMatchObject({ beatGrid: null, detectingBeats: false, backingWaveform: null });
    expect(hook.current.backingKey).toMatchObject({ status: 'idle', result: null });
  });

  it.each([
    ['a worker error', (w: { fail: () => void }) => w.fail()],
    ['an error reply', (w: { reply: (d: unknown) => void }) => w.reply({ error: true })],
  ])('%s ends beat and key detection without a result', async (_, end) => {
    const { hook } = harness();
    await analysed(hook);
    act(() => {
      end(last('beat'));
      end(last('key'));
    });
    expect(hook.current).toMatchObject({ beatGrid: null, detectingBeats: false });
    expect(hook.current.backingKey).toMatchObject({ status: 'error', result: null });
  });

  it('key detection gives up after 30 s and alignment after 45 s; beat detection waits', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { hook } = harness();
    await analysed(hook);
    act(() => vi.advanceTimersByTime(30_000));
    expect(hook.current.backingKey.status).toBe('error');
    expect(hook.current.alignment.status).toBe('detecting');
    act(() => vi.advanceTimersByTime(15_000));
    expect(hook.current.alignment.status).toBe('error');
    expect(hook.current.detectingBeats).toBe(true);
  });

  it('detects the beat again with the bar count asked for, and a cancelled alignment says so', async () => {
    const { hook } = harness();
    await analysed(hook);
    act(() => hook.current.detectBeats(3));
    expect(started.beat[0].terminated).toBe(true);
    expect(last('beat').message).toMatchObject({ beatsPerBar: 3 });
    act(() => hook.current.alignment.cancel());
    expect(last('alignment').terminated).toBe(true);
    expect(hook.current.alignment.status).toBe('cancelled');
    act(() => hook.current.alignment.detect());
    expect(started.alignment).toHaveLength(2);
    expect(hook.current.alignment.status).toBe('detecting');
  });
});

describe('loudestChannelCopy', () => {
  const buffer = (...channels: number[][]) =>
    ({ numberOfChannels: channels.length, getChannelData: (c: number) => new Float32Array(channels[c]) }) as unknown as AudioBuffer;
  it.each([
    ['the louder channel', buffer([0.1, 0.1], [0.1, -0.5]), [0.1, -0.5]],
    ['the lower channel on a tie', buffer([0.3, 0], [0, -0.3]), [0.3, 0]],
    ['a lone channel', buffer([0.2]), [0.2]],
  ])('%s', (_, input, expected) => {
    expect([...loudestChannelCopy(input)]).toEqual(expected.map(Math.fround));
  });
});

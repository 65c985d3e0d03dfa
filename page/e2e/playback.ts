// A test page with the real player and mix engine over a fake shell: the core's audio comes
// from WAV files the suite wrote, and every plugin stream is refused as the core refuses it
// on Linux. The suite drives window.playback and reads the output an init script taps.
import { MixEngine } from '../src/audio/mixEngine';
import { PlaybackTransport, type PlaybackInputs } from '../src/audio/playbackTransport';
import { chain, slot } from '../src/testing/chains';
import { refusedStreams } from '../src/testing/refusedStreams';

const fetchBytes = async (url: string) => (await fetch(url)).arrayBuffer();

const base: PlaybackInputs = {
  renderId: null,
  source: 'original',
  enabled: true,
  loop: null,
  mix: { vocalLevel: 1, backingLevel: 1, offset: 0, backingName: null, durationSeconds: 0 },
  grid: { bpm: 120, phaseSeconds: 0, beatsPerBar: 4 },
  noteGain: { renderId: null, base: [], desired: [], ids: [] },
  voices: [],
  leadMuteSpans: [],
  markers: [],
};

interface Fixture {
  original: string;
  /** render id → WAV url */
  renders?: Record<string, string>;
  backing?: string;
  durationSeconds: number;
  sampleRate?: number;
}

let player: PlaybackTransport | null = null;
let inputs = base;

async function make(fixture: Fixture, patch: Partial<PlaybackInputs> = {}): Promise<void> {
  player?.close();
  const backing = fixture.backing ? { bytes: await fetchBytes(fixture.backing), fileName: 'backing.wav' } : undefined;
  inputs = { ...base, ...patch, mix: { ...base.mix, ...patch.mix, backing, durationSeconds: fixture.durationSeconds } };
  player = new PlaybackTransport(
    'asset',
    inputs,
    1,
    {
      originalAudio: () => fetchBytes(fixture.original),
      correctedAudio: (id) => fetchBytes(fixture.renders?.[id] ?? ''),
      startMix: (context, on) =>
        MixEngine.start(context, on.onMeters, on.onProcessorError, on.onStatus, on.onDelay, on.onReport, { backend: refusedStreams }),
      createContext: () => new AudioContext(fixture.sampleRate ? { sampleRate: fixture.sampleRate } : undefined),
    },
    () => {},
  );
  // Chains settle once the mix has started, refused or not.
  await until(() => player!.ready && player!.snapshot.pluginReady, 'the player to be ready');
  await player.context.resume();
}

async function until(check: () => boolean, what: string, ms = 10000): Promise<void> {
  const end = performance.now() + ms;
  while (!check()) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

function set(patch: Partial<PlaybackInputs>): void {
  inputs = { ...inputs, ...patch, mix: { ...inputs.mix, ...patch.mix } };
  player!.setInputs(inputs);
}

/** Waits until the context's clock reaches t (bounded). */
const at = (t: number) => until(() => player!.context.currentTime >= t, `context time ${t}`, 5000 + (t - player!.context.currentTime) * 1000);

Object.assign(window, {
  playback: {
    make,
    set,
    at,
    until,
    get player() {
      return player;
    },
    vocalChain: () => chain({ pre: [slot('eq')] }),
  },
});
const marker = document.getElementById('playback-ready')!;
marker.textContent = 'Playback fixture';
marker.className = 'playback-fixture';

// The harmony voices' benchmark page: eight voices of a three-minute lead at 44.1 kHz gated and
// cached, then rendered through the voice engine against a stand-in core that answers every
// render at once, while the page's long tasks are watched. The voices are gated as the engine
// first gates them, into the buffers their render step filled, and once more into new buffers
// as a section change does.
import { encodeFloatWav } from '../src/backend/bodies';
import { SHELL_BRIDGE, SHELL_MARKER, type ShellBridge } from '../src/backend/shell';
import { initialSettings, type SongMarker } from '../src/domain/session';
import { HarmonyAudioCache } from '../src/harmony/harmonyAudioCache';
import { singingSpans } from '../src/harmony/harmonySpans';
import { newHarmonyVoice, type HarmonyVoice } from '../src/harmony/harmonyVoice';
import { HarmonyVoiceEngine, type EngineArgs } from '../src/harmony/harmonyVoiceEngine';
import { decodeAtRate } from '../src/harmony/useHarmonyVoiceEngine';
import { audioBufferOf, prepareAudio } from '../src/harmony/voiceBuffers';

const RATE = 44100;
const LENGTH = 180 * RATE;
const VOICES = 8;

function voiceSignal(seed: number): Float32Array {
  const out = new Float32Array(LENGTH);
  const step = (2 * Math.PI * (220 + 20 * seed)) / RATE;
  for (let i = 0; i < LENGTH; i += 1) out[i] = 0.3 * Math.sin(i * step) * (Math.floor(i / RATE) % 4 === 3 ? 0 : 1);
  return out;
}

const markers: SongMarker[] = Array.from({ length: 8 }, (_, i) => ({ id: `m${i}`, label: `Section ${i + 1}`, seconds: 20 * (i + 1) }));

function voices(): HarmonyVoice[] {
  const list: HarmonyVoice[] = [];
  for (let i = 0; i < VOICES; i += 1) list.push({ ...newHarmonyVoice(list, (i % 7) + 1, `h${i}`), offSections: [`m${i}`] });
  return list;
}

async function gateAndCache(): Promise<{ gateMs: number; regateMs: number }> {
  const raws = Array.from({ length: VOICES }, (_, i) => voiceSignal(i));
  const prepared = await Promise.all(raws.map((raw) => prepareAudio(raw, RATE, audioBufferOf)));
  const list = voices();
  const cache = new HarmonyAudioCache();
  const gate = (offSections: (i: number) => string[]) => {
    const started = performance.now();
    list.forEach((voice, i) => cache.get(voice.id, 'scope', raws[i], RATE, singingSpans(markers, offSections(i), LENGTH / RATE), prepared[i]));
    return performance.now() - started;
  };
  const gateMs = gate((i) => list[i].offSections);
  // Each voice falls silent in one more section.
  const regateMs = gate((i) => [...list[i].offSections, `m${(i + 1) % VOICES}`]);
  return { gateMs, regateMs };
}

/** A core that answers each render with one of the given answers, made before the clock starts. */
function standInCore(answers: ArrayBuffer[]): void {
  class Channel<T> {
    onmessage: ((message: T) => void) | null = null;
  }
  const bridge = {
    invoke: async (command: string, args: unknown) => {
      if (command !== 'render_harmony') throw { code: 'not_implemented', operation: command, message: 'Not in this benchmark.' };
      (args as { stats: Channel<unknown> }).stats.onmessage?.({ sections: 1, reusedSections: 0, processedSeconds: 180, sourceKey: 'bench', cacheHit: false });
      return answers.pop();
    },
    listen: async () => () => undefined,
    Channel,
  } as unknown as ShellBridge;
  Object.assign(globalThis, { [SHELL_BRIDGE]: bridge, [SHELL_MARKER]: true });
}

async function renderThroughEngine(): Promise<{ renderMs: number; longestTaskMs: number }> {
  const answer = encodeFloatWav([voiceSignal(0)], RATE).buffer as ArrayBuffer;
  standInCore(Array.from({ length: VOICES }, () => answer.slice(0)));
  // The gating above ran in this task: only tasks that begin after it are watched.
  await new Promise((resolve) => setTimeout(resolve, 0));
  let longestTaskMs = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longestTaskMs = Math.max(longestTaskMs, entry.duration);
  });
  observer.observe({ type: 'longtask', buffered: false });
  const args: EngineArgs = {
    inputs: { analysisId: 'bench', renderId: 'bench', settings: initialSettings, key: null, sampleRate: RATE, chords: [], chordNotes: [], holdNotes: [] },
    voices: voices(),
    leadNotes: [],
    markers,
    scope: { assetId: 'bench', sampleRate: RATE, length: LENGTH },
    model: null,
  };
  const started = performance.now();
  await new Promise<void>((done) => {
    let drawing = false;
    // As the frame does: a change asks for one redraw in a later task, where the states are read.
    const engine = new HarmonyVoiceEngine({ decode: decodeAtRate }, () => {
      if (drawing) return;
      drawing = true;
      setTimeout(() => {
        drawing = false;
        if (engine.states(args).every((state) => state.status === 'ready')) done();
      }, 0);
    });
    engine.schedule(args);
  });
  const renderMs = performance.now() - started;
  // Long tasks are reported after they end; one more turn lets the last arrive.
  await new Promise((resolve) => setTimeout(resolve, 0));
  observer.disconnect();
  return { renderMs, longestTaskMs };
}

async function benchHarmony() {
  return { ...(await gateAndCache()), ...(await renderThroughEngine()) };
}

(window as unknown as { benchHarmony: typeof benchHarmony }).benchHarmony = benchHarmony;
document.getElementById('voice-engine-bench-ready')!.dataset.ready = '';

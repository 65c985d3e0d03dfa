// A test page, not part of the product: the frame's player hook with the real mix engine and
// the analysis workers of the production build, fed a generated vocal and an instrumental
// (the vocal 1.5 s later over 100 BPM drum bars), with the frame's key and instrumental
// panels showing what the analyses found. Decoding reads raw 32-bit samples.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { delayed, drumBars, melody } from '../src/analysis/testing/signals';
import { InstrumentalAnalysis } from '../src/app/InstrumentalAnalysis';
import type { AlignmentPreview } from '../src/backing/alignmentSuggestion';
import { usePlaybackEngine } from '../src/app/usePlaybackEngine';
import { MixEngine } from '../src/audio/mixEngine';
import type { PlaybackDeps, PlaybackInputs } from '../src/audio/playbackTransport';
import type { MixState } from '../src/domain/mixState';
import { initialSettings, type VocalSettings } from '../src/domain/session';
import type { AnalysisView } from '../src/domain/sessionView';
import { refusedStreams } from '../src/testing/refusedStreams';
import { KeyPanel } from '../src/vocal/KeyPanel';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';

const RATE = 22050;
const SECONDS = 20;
const vocal = melody(SECONDS, RATE, 9);
const backing = delayed(vocal, RATE, 1.5);
const beats = drumBars({ bpm: 100, first: 0.3, seconds: SECONDS, rate: RATE });
for (let i = 0; i < backing.length; i++) backing[i] += beats[i];

function createContext(): AudioContext {
  const context = new AudioContext({ sampleRate: RATE });
  context.decodeAudioData = async (bytes: ArrayBuffer) => {
    const samples = new Float32Array(bytes);
    const buffer = context.createBuffer(1, samples.length, RATE);
    buffer.getChannelData(0).set(samples);
    return buffer;
  };
  return context;
}

const deps: PlaybackDeps = {
  originalAudio: async () => vocal.slice().buffer as ArrayBuffer,
  correctedAudio: async () => Promise.reject(new Error('no render')),
  startMix: (context, on) => MixEngine.start(context, on.onMeters, on.onProcessorError, on.onStatus, on.onDelay, on.onReport, { backend: refusedStreams }),
  createContext,
};

// The key panel ranks from the instrumental whatever the lead's own analysis found.
const analysisView = {
  kind: 'ready',
  audio: { fileName: 'vocal.wav', durationSeconds: SECONDS, sampleRateHz: RATE, channels: 1, bitDepth: 32, format: 'wav' },
  analysis: { keyCandidates: [], notes: [] },
} as unknown as AnalysisView;

function Fixture() {
  const [mix, setMix] = useState<MixState>(() => ({
    vocalLevel: 1,
    backingLevel: 0.15,
    offset: 0,
    backingName: 'backing.wav',
    backing: { bytes: backing.buffer as ArrayBuffer, fileName: 'backing.wav' },
  }));
  const [settings, setSettings] = useState<VocalSettings>(initialSettings);
  const [preview, setPreview] = useState<AlignmentPreview | null>(null);
  const inputs: PlaybackInputs = {
    renderId: null,
    source: 'original',
    enabled: true,
    loop: null,
    mix: { ...mix, durationSeconds: SECONDS },
    grid: { bpm: 120, phaseSeconds: 0 },
    noteGain: { renderId: null, base: [], desired: [], ids: [] },
    voices: [],
    leadMuteSpans: [],
    markers: [],
  };
  const playback = usePlaybackEngine('asset', inputs, deps);
  return (
    <main className="instrumental-fixture" data-ready={playback.backingReady || undefined}>
      <KeyPanel
        view={analysisView}
        settings={settings}
        enabled
        onChange={setSettings}
        onUseKey={() => {}}
        backingKey={mix.backing ? playback.backingKey : undefined}
      />
      <InstrumentalAnalysis
        playback={playback}
        mix={mix}
        onMix={setMix}
        settings={settings}
        enabled
        onEdit={setSettings}
        pianoView={null}
        onPianoView={() => {}}
        preview={preview}
        onPreview={setPreview}
      />
      <output id="analysed">{JSON.stringify({ grid: playback.beatGrid, key: playback.backingKey.result?.candidates[0]?.key ?? null, offset: mix.offset })}</output>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Fixture />);

// A test page with the export's offline mix, the built mix worklet and the encoder worker:
// the suite hands it sample arrays and reads back the mixed channels; the benchmark times
// each stage on a ten-minute song.
import { defaultMixEffects, type MixEffectSettings } from '../src/audio/mixEffectSettings';
import { mixWorkletUrl } from '../src/audio/mixWorklet';
import { defaultExportChoice, type ExportChoice } from '../src/export/exportChoice';
import { encodeExport } from '../src/export/encodeExport';
import { browserOfflineContext, EXPORT_CEILING, renderExportMix } from '../src/export/exportMix';

interface MixCase {
  rate: number;
  vocal: number[][];
  backing?: number[][];
  /** The singers' two-channel bus, their own levels inside. */
  singers?: number[][];
  singerPeak?: number;
  effects?: Partial<MixEffectSettings>;
  choice?: Partial<ExportChoice>;
  levels?: { vocalLevel: number; backingLevel: number; vocalPeak: number; backingPeak: number };
}

function audioBuffer(channels: number[][], rate: number): AudioBuffer {
  const buffer = new AudioBuffer({ numberOfChannels: channels.length, length: channels[0].length, sampleRate: rate });
  channels.forEach((channel, c) => buffer.copyToChannel(Float32Array.from(channel), c));
  return buffer;
}

async function mix(test: MixCase): Promise<{ sampleRate: number; channels: number[][] }> {
  const levels = test.levels ?? { vocalLevel: 1, backingLevel: 1, vocalPeak: 0.3, backingPeak: 0.3 };
  const mixed = await renderExportMix(
    {
      vocal: audioBuffer(test.vocal, test.rate),
      backing: test.backing ? audioBuffer(test.backing, test.rate) : null,
      singers: test.singers ? audioBuffer(test.singers, test.rate) : null,
      singerPeak: test.singerPeak ?? 0,
      ...levels,
      effects: { ...defaultMixEffects, ...test.effects },
      ceiling: EXPORT_CEILING,
    },
    { ...defaultExportChoice, ...test.choice },
    { offlineContext: browserOfflineContext, workletUrl: mixWorkletUrl },
  );
  return { sampleRate: mixed.sampleRate, channels: mixed.channels.map((c) => Array.from(c)) };
}

(window as unknown as { exportMix: typeof mix }).exportMix = mix;
const ready = document.getElementById('export-mix-ready')!;
ready.dataset.ready = 'true';
ready.textContent = 'Export mix fixture ready';

/** Seconds each export stage takes on a ten-minute stereo song at 48 kHz. */
async function benchExport(): Promise<{ mp3: number; wav: number; mix: number; mp3Bytes: number }> {
  const rate = 48000;
  const frames = 600 * rate;
  const song = (hz: number, noise: number) => {
    const out = new Float32Array(frames);
    let seed = 1;
    for (let i = 0; i < frames; i += 1) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      out[i] = 0.3 * Math.sin((2 * Math.PI * hz * i) / rate) + noise * (seed / 2 ** 32 - 0.5);
    }
    return out;
  };
  const stereo = () => [song(220, 0.2), song(330, 0.2)];
  const timed = async (work: () => Promise<unknown>) => {
    const start = performance.now();
    const result = await work();
    return { seconds: (performance.now() - start) / 1000, result };
  };
  // Made before the clock starts: the encoder takes the channels away.
  const forMp3 = stereo();
  const mp3 = await timed(() => encodeExport({ channels: forMp3, sampleRate: rate }, 'mp3-320'));
  const forWav = stereo();
  const wav = await timed(() => encodeExport({ channels: forWav, sampleRate: rate }, 'wav24'));
  const buffer = (channels: Float32Array[]) => {
    const b = new AudioBuffer({ numberOfChannels: 2, length: frames, sampleRate: rate });
    channels.forEach((c, i) => b.copyToChannel(c as Float32Array<ArrayBuffer>, i));
    return b;
  };
  const effects: MixEffectSettings = {
    bypass: false,
    eq: { enabled: true, highpassHz: 100, warmthDb: 2, presenceDb: 2, airDb: 2 },
    compressor: { enabled: true, thresholdDb: -24, ratio: 3, attackMs: 10, releaseMs: 150, makeupDb: 3 },
    space: { enabled: true, depthDb: 4, frequencyHz: 2500, sensitivityDb: -40, releaseMs: 300 },
  };
  const sources = {
    vocal: buffer(stereo()),
    backing: buffer(stereo()),
    singers: null,
    singerPeak: 0,
    vocalLevel: 1,
    backingLevel: 0.5,
    vocalPeak: 0.4,
    backingPeak: 0.4,
    effects,
    ceiling: EXPORT_CEILING,
  };
  const choice = { ...defaultExportChoice, instrumental: true, effects: true };
  const mix = await timed(() => renderExportMix(sources, choice, { offlineContext: browserOfflineContext, workletUrl: mixWorkletUrl }));
  return { mp3: mp3.seconds, wav: wav.seconds, mix: mix.seconds, mp3Bytes: (mp3.result as ArrayBuffer).byteLength };
}

(window as unknown as { benchExport: typeof benchExport }).benchExport = benchExport;

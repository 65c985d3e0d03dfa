// A test page with the export's offline mix and the built mix worklet: the suite hands it
// sample arrays and reads back the mixed channels.
import { defaultMixEffects, type MixEffectSettings } from '../src/audio/mixEffectSettings';
import { mixWorkletUrl } from '../src/audio/mixWorklet';
import { defaultExportChoice, type ExportChoice } from '../src/export/exportChoice';
import { browserOfflineContext, EXPORT_CEILING, renderExportMix } from '../src/export/exportMix';

interface MixCase {
  rate: number;
  vocal: number[][];
  backing?: number[][];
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
      singers: null,
      singerPeak: 0,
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

// A benchmark page: the export's pre-mix of eight harmony voices over a three-minute lead at
// 44.1 kHz, each voice a gated sung-like tone at its own pan and level, as the export hands
// them over. Reports the best of a few runs in seconds.
import { harmonyPremix, leadWithHarmonies, type PremixVoice } from '../src/harmony/harmonyPremix';
import { harmonyGain } from '../src/harmony/harmonyVoice';

const RATE = 44_100;
const LENGTH = 180 * RATE;
const PANS = [-0.35, 0.35, -0.7, 0.7, -0.15, 0.15, -1, 1];

function voices(): PremixVoice[] {
  return PANS.map((pan, v) => {
    const samples = new Float32Array(LENGTH - v * RATE);
    const hz = 220 * 2 ** (v / 12);
    for (let i = 0; i < samples.length; i += 1) samples[i] = i % (4 * RATE) < 3 * RATE ? 0.3 * Math.sin((2 * Math.PI * hz * i) / RATE) : 0;
    return { samples, pan, gain: harmonyGain({ levelDb: -6 - v }) };
  });
}

declare global {
  interface Window {
    benchHarmony: () => Promise<{ premix: number; leadWithHarmonies: number; peak: number }>;
  }
}

window.benchHarmony = async () => {
  const made = voices();
  let premix = Infinity;
  let peak = 0;
  for (let run = 0; run < 3; run += 1) {
    const start = performance.now();
    const [left] = await harmonyPremix(LENGTH, made);
    premix = Math.min(premix, (performance.now() - start) / 1000);
    peak = left.reduce((most, v) => Math.max(most, Math.abs(v)), 0);
  }
  const context = new OfflineAudioContext(2, 1, RATE);
  const lead = context.createBuffer(1, LENGTH, RATE);
  const start = performance.now();
  leadWithHarmonies(context, lead, made);
  return { premix, leadWithHarmonies: (performance.now() - start) / 1000, peak };
};

document.getElementById('harmony-bench-ready')!.dataset.ready = 'true';

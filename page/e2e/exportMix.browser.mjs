// The export's offline mix in headless Chromium, with the built mix worklet for effects.
import assert from 'node:assert/strict';

export const target = 'exportMix';

const RATE = 48000;
const seconds = (s) => Math.round(s * RATE);
const tone = (length, amplitude, period) => Array.from({ length }, (_, i) => amplitude * Math.sin((2 * Math.PI * i) / period));
/** Largest difference between two arrays over their common length. */
const worst = (a, b) => a.reduce((w, x, i) => Math.max(w, Math.abs(x - b[i])), 0);

const mix = (page, test) => page.evaluate((t) => window.exportMix(t), test);

export const exportMixTests = [
  {
    name: 'export mix: a mono lead alone without effects stays mono and untouched',
    async run(page) {
      const vocal = [tone(seconds(0.5), 0.5, 96)];
      const result = await mix(page, { rate: RATE, vocal });
      assert.equal(result.sampleRate, RATE);
      assert.equal(result.channels.length, 1);
      assert.ok(worst(result.channels[0], vocal[0]) < 1e-6);
    },
  },
  {
    name: 'export mix: a mono lead with effects is the mono left output, cut after the pre-roll with its settings in force',
    async run(page) {
      const vocal = [tone(seconds(1), 0.2, 96)];
      const compressor = { enabled: true, thresholdDb: 0, ratio: 1, attackMs: 20, releaseMs: 150, makeupDb: 6 };
      const result = await mix(page, { rate: RATE, vocal, effects: { compressor }, choice: { effects: true } });
      assert.equal(result.channels.length, 1);
      assert.equal(result.channels[0].length, vocal[0].length);
      const gain = 10 ** (6 / 20);
      // The first kept frame is the vocal's first frame: the pre-roll is cut exactly, and the
      // 6 dB make-up gain already holds there.
      const off = worst(result.channels[0], vocal[0].map((x) => x * gain));
      assert.ok(off < 0.01, `the output is the vocal at +6 dB from its first frame: off by ${off}`);
    },
  },
  {
    name: 'export mix: a mono lead with a stereo instrumental is stereo at the headroom levels',
    async run(page) {
      const length = seconds(0.5);
      const vocal = [tone(length, 0.9, 96)];
      const backing = [tone(length, 1, 40), tone(length, -1, 40)];
      const levels = { vocalLevel: 1, backingLevel: 0.15, vocalPeak: 0.9, backingPeak: 1 };
      const result = await mix(page, { rate: RATE, vocal, backing, levels, choice: { instrumental: true } });
      assert.equal(result.channels.length, 2);
      const factor = 0.98 / 1.05;
      [0, 1].forEach((c) => {
        const want = vocal[0].map((v, i) => v * factor + backing[c][i] * 0.15 * factor);
        const off = worst(result.channels[c], want);
        assert.ok(off < 1e-5, `channel ${c} is the levelled sum: off by ${off}`);
      });
    },
  },
  {
    name: 'export mix: singers with effects join the vocal bus, each side its own, under the voice effects',
    async run(page) {
      const length = seconds(0.5);
      const vocal = [tone(length, 0.2, 96)];
      const singers = [tone(length, 0.1, 40), tone(length, -0.05, 60)];
      // Make-up gain alone (ratio 1): the voice path is 6 dB up, the instrumental path is not.
      const compressor = { enabled: true, thresholdDb: 0, ratio: 1, attackMs: 20, releaseMs: 150, makeupDb: 6 };
      const levels = { vocalLevel: 1, backingLevel: 1, vocalPeak: 0.2, backingPeak: 0 };
      const result = await mix(page, { rate: RATE, vocal, singers, singerPeak: 0.1, levels, effects: { compressor }, choice: { effects: true } });
      assert.equal(result.channels.length, 2);
      const gain = 10 ** (6 / 20);
      [0, 1].forEach((c) => {
        const want = vocal[0].map((v, i) => (v + singers[c][i]) * gain);
        const off = worst(result.channels[c], want);
        assert.ok(off < 0.01, `channel ${c} is the vocal and that side of the singers at +6 dB: off by ${off}`);
      });
    },
  },
  {
    name: 'export mix: effects with the instrumental send it through the worklet\u2019s instrumental input, over the loop only',
    async run(page) {
      const length = seconds(1);
      const vocal = [tone(length, 0.2, 96)];
      const backing = [tone(length, 0.1, 40), new Array(length).fill(0)];
      const range = { startSeconds: 0.25, endSeconds: 0.75 };
      const result = await mix(page, { rate: RATE, vocal, backing, choice: { instrumental: true, effects: true, range } });
      assert.equal(result.channels.length, 2);
      assert.equal(result.channels[0].length, seconds(0.5));
      const start = seconds(0.25);
      [0, 1].forEach((c) => {
        const want = vocal[0].slice(start, start + seconds(0.5)).map((v, i) => v + backing[c][start + i]);
        const off = worst(result.channels[c], want);
        assert.ok(off < 0.01, `channel ${c} holds the vocal and its side of the instrumental: off by ${off}`);
      });
    },
  },
];

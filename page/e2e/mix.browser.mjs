// The built mix worklet rendered offline in headless Chromium at both common rates.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { renderMix, workletAsset } from './mixRender.mjs';

/** Where the Chromium render is kept for the real app's test to compare against. */
export const chromiumRenderFile = (artefacts, rate) => join(artefacts, `mix-render-${rate}.json`);

/** Asserts what every engine must give; returns the render for comparisons. */
export function checkMixRender(result, rate) {
  [0.5, 0.2].forEach((want, c) =>
    assert.ok(Math.abs(result.lanes[c] - want) < 1e-6, `the lead lanes sum at ${rate} Hz on side ${c}: ${result.lanes[c]}`),
  );
  // The right side peaks at 0.7 + 0.3 = 1.0: both sides take the limiter's gain of 0.98.
  [0.5 * 0.98, 0.98].forEach((want, c) =>
    assert.ok(Math.abs(result.peak[c] - want) < 1e-6, `a full-scale peak leaves at 0.98 on side ${c}: ${result.peak[c]}`),
  );
  [0, 3, 6, 3, 0].forEach((want, i) =>
    assert.ok(Math.abs(result.noteGainDb[i] - want) < 0.05, `note gain point ${i}: ${result.noteGainDb[i]} dB, want ${want}`),
  );
  assert.equal(result.dry.first, result.expectedFirst, 'the chained stage is silent for exactly its delay');
  assert.ok(result.dry.worst < 1e-6, `then plays dry at unity, each side its own: off by ${result.dry.worst}`);
  assert.equal(result.wet.first, result.expectedFirst);
  assert.ok(result.wet.packets > 20, `packets went to the stream: ${result.wet.packets}`);
  assert.ok(result.wet.worst < 1e-6, `wet blocks come out aligned, each side its own: off by ${result.wet.worst}`);
}

export const mixTests = [48000, 44100].map((rate) => ({
  name: `the built mix worklet renders offline at ${rate} Hz: lanes, ceiling, note gain and a chain stage`,
  async run(page, { appDir, artefacts }) {
    const url = await workletAsset(appDir);
    const result = await page.evaluate(`(${renderMix.toString()})(${JSON.stringify(url)}, ${rate})`);
    checkMixRender(result, rate);
    mkdirSync(artefacts, { recursive: true });
    writeFileSync(chromiumRenderFile(artefacts, rate), JSON.stringify(result));
  },
}));

// The built mix worklet in the real app's window, from the app's own asset URL under its
// production policy: the same offline renders as headless Chromium, matching within 1e-6.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'node:test';

import { checkMixRender, chromiumRenderFile } from '../mix.browser.mjs';
import { renderMix, workletAsset } from '../mixRender.mjs';
import { ARTEFACTS, closeApp, launch, prepareApp, ROOT, stopApp } from './harness.mjs';

it('renders the mix worklet as Chromium does, at 48 and 44.1 kHz', { timeout: 180000 }, async () => {
  const url = await workletAsset(join(ROOT, 'page/dist'));
  const app = prepareApp();
  const { driver, session } = await launch(app);
  try {
    for (const rate of [48000, 44100]) {
      const reference = chromiumRenderFile(ARTEFACTS, rate);
      assert.ok(existsSync(reference), `${reference} is missing: the Chromium suite writes it (scripts/test-page)`);
      const result = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
        (${renderMix.toString()})(${JSON.stringify(url)}, ${rate}).then(done, (e) => done({ error: String(e) }));`,
      );
      assert.equal(result.error, undefined, result.error);
      checkMixRender(result, rate);
      const chromium = JSON.parse(readFileSync(reference, 'utf8'));
      result.samples.forEach((samples, k) => {
        assert.equal(samples.length, chromium.samples[k].length);
        let worst = 0;
        samples.forEach((v, i) => (worst = Math.max(worst, Math.abs(v - chromium.samples[k][i]))));
        assert.ok(worst <= 1e-6, `render ${k} at ${rate} Hz differs from Chromium by ${worst}`);
      });
    }
    assert.equal(await closeApp(app, session), 0);
  } finally {
    driver.stop();
    stopApp(app);
  }
});

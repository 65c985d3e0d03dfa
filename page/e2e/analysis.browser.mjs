// The analysis workers as the production build emits them: module workers loaded under the
// production content-security policy, each answering one job on generated audio.
import assert from 'node:assert/strict';

export const target = 'analysis';

export const analysisTests = [
  {
    name: 'analysis workers run from the production bundle and answer one reply each',
    async run(page) {
      await page.waitForSelector('#results[data-done]', { timeout: 120_000 });
      const results = JSON.parse(await page.textContent('#results'));
      assert.equal(results.beatGrid.grid.bpm, 100);
      assert.ok(results.beatGrid.grid.reliable);
      assert.ok(Array.isArray(results.chords.chords) && results.chords.chords.length > 0);
      assert.ok(Array.isArray(results.backingKey.result.candidates));
      assert.equal(results.alignment.result.offset, -1.5);
      // The replaced run would have found 100 BPM; the short second run answers the default grid.
      assert.equal(results.replacedBeat.length, 1);
      assert.equal(results.replacedBeat[0].grid.bpm, 120);
      assert.deepEqual(results.keyTimedOut, [null]);
      assert.equal(results.alignmentBesideIt.length, 1);
      assert.equal(results.alignmentBesideIt[0].result.offset, -1.5);
      assert.deepEqual(results.chordsRefused, { error: true });
      assert.deepEqual(results.keyRefused, { error: true });
      assert.deepEqual(results.alignmentRefused, {
        error: 'Automatic alignment could not finish. You can still adjust timing manually.',
      });
    },
  },
];

// Browser checks of the track components: the file menu, the level fill, mute and solo
// turning audibility, the disclosure switching by style, and screenshots in both themes.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const byLabel = (page, label) => page.locator(`[aria-label="${label}"]`).first();

export const target = 'tracks';

export const tracksTests = [
  {
    name: 'the file menu offers replace, replace by path and, past a separator, remove',
    async run(page) {
      await byLabel(page, 'Lead vocal file options').click();
      const menu = page.locator('[role="group"][aria-label="Lead vocal file options"]');
      await menu.waitFor();
      const items = await menu.evaluate((el) => [...el.children].map((child) => (child.tagName === 'HR' ? 'hr' : child.textContent)));
      assert.deepEqual(items, ['Replace…', 'Replace by path…', 'hr', 'Remove']);
      await menu.getByText('Replace by path…').click();
      assert.deepEqual(await page.evaluate(() => window.trackEvents), [['replace-path']]);
      // The disabled head keeps Remove, disabled.
      await byLabel(page, 'Harmony file options').click();
      const other = page.locator('[role="group"][aria-label="Harmony file options"]');
      await other.waitFor();
      assert.equal(await other.getByText('Remove').evaluate((el) => el.closest('button').disabled), true);
    },
  },
  {
    name: 'solo on the vocal greys the instrumental and the voices; the harmony level fills its track',
    async run(page) {
      const audible = () =>
        page.locator('.track-overview-header').evaluateAll((list) => list.map((el) => `${el.dataset.track}:${el.dataset.audible}`));
      assert.deepEqual(await audible(), ['instrumental:true', 'vocal:true', 'harmony:true', 'harmony:false']);
      await byLabel(page, 'Solo vocal').click();
      assert.deepEqual(await audible(), ['instrumental:false', 'vocal:true', 'harmony:false', 'harmony:false']);
      const range = byLabel(page, 'Third above level');
      assert.equal(await range.evaluate((el) => el.style.getPropertyValue('--pct')), `${(24 / 36) * 100}%`);
      await range.focus();
      await page.keyboard.press('ArrowRight');
      assert.equal(await range.getAttribute('aria-valuetext'), '-5.5 dB');
    },
  },
  {
    name: 'the disclosure switches by style and keeps both parts in the page',
    async run(page, { artefacts }) {
      const fold = page.getByRole('button', { name: 'Collapse tracks' });
      const expandedVisible = () => page.locator('.track-overview').isVisible();
      assert.equal(await expandedVisible(), true);
      await fold.click();
      assert.equal(await expandedVisible(), false);
      assert.equal(await page.locator('.track-overview').count(), 1);
      assert.equal(await page.locator('.track-overview-collapsed [aria-label="Unified vocal waveform"]').isVisible(), true);
      await page.locator('.fixture-overview').screenshot({ path: join(artefacts, 'tracks-collapsed.png') });
      await page.getByRole('button', { name: 'Expand tracks' }).click();
      assert.equal(await expandedVisible(), true);
    },
  },
  {
    name: 'track heads and the overview in dark and light themes',
    async run(page, { artefacts }) {
      await byLabel(page, 'Instrumental settings').click();
      for (const theme of ['dark', 'light']) {
        await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await page.locator('.tracks-fixture').screenshot({ path: join(artefacts, `tracks-${theme}.png`) });
      }
    },
  },
];

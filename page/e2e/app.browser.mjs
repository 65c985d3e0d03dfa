// The product build in a plain browser, under the production content-security policy.
import assert from 'node:assert/strict';

export const appTests = [
  {
    name: 'in a plain browser the frame reads as a browser preview with every capability off',
    async run(page) {
      assert.equal(await page.title(), 'Pelmora');
      await page.waitForSelector('.app');
      assert.equal(await page.textContent('.connection-text'), 'Browser preview · desktop service unavailable');
      assert.equal(await page.getAttribute('.app', 'data-workflow-stage'), 'empty');
      assert.equal(await page.getAttribute('.app', 'data-workspace'), 'piano');
      await page.click('text=Import a vocal…');
      assert.equal(await page.isDisabled('text=Open audio…'), true, 'import needs the desktop app');
      await page.click('button[aria-label="Settings"]');
      await page.click('text=About Pelmora');
      await page.waitForSelector('.reveal[data-open="true"] .notice');
      assert.equal(
        (await page.textContent('.notice')).trim(),
        'Early preview. Open the desktop app to work with audio.',
      );
      assert.equal(await page.locator('.notice .tip-btn').count(), 0, 'no information tip in the preview');
      await page.emulateMedia({ colorScheme: 'dark' });
      assert.equal(
        await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
        'rgb(14, 16, 19)',
        'dark unless light is asked for',
      );
      await page.click('button[aria-pressed]:has-text("Light")');
      assert.deepEqual(
        await page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem('pelmora.theme')]),
        ['light', 'light'],
      );
      await page.reload();
      await page.waitForSelector('.app');
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light', 'the stored theme applies at boot');
      await page.evaluate(() => localStorage.clear());
    },
  },
];

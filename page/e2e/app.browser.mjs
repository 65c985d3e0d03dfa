// The product build in a plain browser, under the production content-security policy.
import assert from 'node:assert/strict';

export const appTests = [
  {
    name: 'the index page says plainly that the application frame is not in this build',
    async run(page) {
      assert.equal(await page.title(), 'Pelmora');
      assert.equal(await page.textContent('#root p'), 'The application frame is not in this build.');
      await page.emulateMedia({ colorScheme: 'dark' });
      assert.equal(
        await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
        'rgb(14, 16, 19)',
        'dark unless light is asked for',
      );
    },
  },
  {
    name: 'the phone page says plainly that the phone edition is not in this build',
    async run(page, { origin }) {
      await page.goto(`${origin}/phone.html`);
      await page.waitForSelector('#root > *');
      assert.equal(await page.title(), 'Pelmora · Phone');
      assert.equal(await page.textContent('#root p'), 'The phone edition is not in this build.');
    },
  },
];

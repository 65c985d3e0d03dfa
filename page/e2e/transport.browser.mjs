// Browser checks of the transport bar's window keys over a fake playback engine: the keys act,
// controls keep their own keys, B waits for a corrected render, the loop fields accept only
// ranges that stay open, and a screenshot of the bar in both themes.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const events = (page) => page.evaluate(() => window.transportEvents.splice(0));
const clockText = (page) => page.getByRole('timer', { name: 'Playback position' }).locator('span').first().textContent();

export const target = 'transport';

export const transportTests = [
  {
    name: 'transport keys act on the window, the clock runs while playing, and controls keep their keys',
    async run(page, { artefacts }) {
      await page.keyboard.press('b');
      await page.keyboard.press('a');
      await page.keyboard.press('l');
      await page.keyboard.press('Home');
      assert.deepEqual(await events(page), [['source', 'original'], ['loop'], ['rewind']]);

      await page.keyboard.press('Space');
      await page.getByRole('button', { name: 'Pause', exact: true }).waitFor();
      const first = await clockText(page);
      await page.waitForFunction(
        (was) => document.querySelector('[role="timer"] span').textContent !== was,
        first,
        { timeout: 2000 },
      );
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Play', exact: true }).waitFor();
      assert.deepEqual(await events(page), [['playPause'], ['stop']]);
      assert.equal(await clockText(page), '00:00.000');

      await page.evaluate(() => window.transportView({ hasCorrected: true }));
      // The fixture renders the change on its own schedule: B before it lands is rightly ignored.
      await page.locator('[title="Corrected (B)"]:not([disabled])').waitFor();
      await page.keyboard.press('B');
      await page.locator('[title="Corrected (B)"][aria-pressed="true"]').waitFor();

      const field = page.getByLabel('Fixture notes');
      await field.click();
      await page.keyboard.type('a b l');
      assert.equal(await field.inputValue(), 'a b l');
      await page.getByRole('button', { name: 'Stop' }).focus();
      await page.keyboard.press('Space');
      assert.deepEqual(await events(page), [['source', 'corrected'], ['stop']]);
      for (const theme of ['dark', 'light']) {
        await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await page.locator('.transport-fixture').screenshot({ path: join(artefacts, `transport-${theme}.png`) });
      }
    },
  },
  {
    name: 'speed opens from the keyboard, and loop fields refuse ranges that close up',
    async run(page, { artefacts }) {
      const speed = page.getByRole('button', { name: 'Playback speed' });
      await speed.focus();
      await page.keyboard.press('ArrowDown');
      const options = page.getByRole('group', { name: 'Playback speed options' });
      await options.waitFor();
      await page.getByRole('button', { name: 'About playback speed' }).click();
      await page.getByText('Slow playback lowers pitch. Vocal, backing and metronome stay together. Edits and export stay at normal speed.', { exact: true }).waitFor();
      assert.equal(await options.isVisible(), true);
      await page.getByRole('button', { name: '1× Normal' }).focus();
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await options.waitFor({ state: 'detached' });
      assert.equal(await speed.getAttribute('title'), 'Playback speed · ¾×');

      await page.getByRole('button', { name: 'Loop range' }).click();
      const from = page.getByLabel('From (s)');
      const to = page.getByLabel('To (s)');
      await from.fill('11.995');
      await from.press('Enter');
      assert.equal(await from.inputValue(), '10');
      await from.fill('11.98');
      await from.press('Enter');
      await to.fill('10.005');
      await to.press('Enter');
      assert.equal(await to.inputValue(), '12');
      await page.screenshot({ path: join(artefacts, 'transport-loop-range.png') });
      assert.deepEqual(await events(page), [['speed', 0.75], ['loopRange', { startSeconds: 11.98, endSeconds: 12 }]]);
    },
  },
];

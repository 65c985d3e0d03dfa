// Browser checks of the chain editor over a two-lane chain with an empty lane: the overview map
// moves the stage by pointer and keys, the keyboard walks the drawing down its rows, the flow
// of the wires stands still under reduced motion, and screenshots in both themes.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export const target = 'chain';

const scroll = (page) =>
  page.evaluate(() => {
    const stage = document.querySelector('.chain-stage');
    return { left: stage.scrollLeft, top: stage.scrollTop, width: stage.clientWidth, height: stage.clientHeight, maxLeft: stage.scrollWidth - stage.clientWidth };
  });

export const chainTests = [
  {
    name: 'chain overview: a press centres the stage there, arrows move half a view, Home and End jump',
    async run(page) {
      await page.setViewportSize({ width: 1000, height: 700 });
      const map = page.getByRole('img', { name: /^Chain overview navigation/ });
      const box = await map.boundingBox();
      const start = await scroll(page);
      assert.equal(start.left, 0);
      assert.ok(start.maxLeft > 0, 'the chain is wider than the stage');

      // The right edge of the map: the stage scrolls as far as it can, at once.
      await page.mouse.move(box.x + box.width - 1, box.y + box.height / 2);
      await page.mouse.down();
      await page.waitForFunction(() => {
        const s = document.querySelector('.chain-stage');
        return s.scrollLeft === s.scrollWidth - s.clientWidth;
      }, null, { timeout: 2000 });
      // Dragging back to the left edge keeps following the pointer.
      await page.mouse.move(box.x + 1, box.y + box.height / 2, { steps: 4 });
      await page.mouse.up();
      await page.waitForFunction(() => document.querySelector('.chain-stage').scrollLeft === 0, null, { timeout: 2000 });
      assert.equal(await map.evaluate((el) => el === document.activeElement), true);

      await page.keyboard.press('ArrowRight');
      const right = await scroll(page);
      assert.equal(right.left, Math.floor(right.width / 2));
      await page.keyboard.press('End');
      assert.equal((await scroll(page)).left, right.maxLeft);
      await page.keyboard.press('Home');
      const home = await scroll(page);
      assert.deepEqual([home.left, home.top], [0, 0]);
      // The visible-area box follows the stage once its scroll event has been handled.
      await page.waitForFunction(() => document.querySelector('[data-view]')?.getAttribute('x') === '0', null, { timeout: 2000 });
    },
  },
  {
    name: 'chain keyboard order runs down the rows, and Escape clears what Tab reached',
    async run(page) {
      await page.getByRole('button', { name: 'Dry signal', exact: true }).focus();
      const names = [];
      for (let i = 0; i < 7; i++) {
        names.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent.trim()));
        await page.keyboard.press('Tab');
      }
      assert.deepEqual(names, ['Dry signal', 'Mute dry signal', 'Reverb', 'Mute Reverb', 'Solo Reverb', 'Delay', 'Mute Delay']);
      // After the labels ("Solo Delay" last) come the cards, main row first.
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Solo Delay');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Air EQ, Tone');
      await page.keyboard.press('Enter');
      await page.locator('.chain-card[data-selected="true"]').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('.chain-card[data-selected="true"]').waitFor({ state: 'detached' });
    },
  },
  {
    name: 'chain flow moves along the heard wires, and stands still under reduced motion',
    async run(page) {
      await page.evaluate(() => window.chainFlowing(true));
      const flow = page.locator('[data-wire="pre-w-0"] .chain-flow');
      await flow.waitFor({ state: 'attached' });
      assert.equal(await flow.evaluate((el) => getComputedStyle(el).animationName), 'chain-flow');
      // The empty lane's dashed wires carry no flow.
      assert.equal(await page.locator('[data-wire="echo-tail"] .chain-flow').count(), 0);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      const still = await flow.evaluate((el) => {
        const style = getComputedStyle(el);
        return [style.animationName, style.opacity, style.strokeDasharray];
      });
      assert.deepEqual(still, ['none', '0.35', 'none']);
      const pressed = page.getByRole('button', { name: 'Add plugin · Before the split · before Air EQ' });
      await pressed.click();
      assert.equal(await pressed.evaluate((el) => getComputedStyle(el).animationName), 'none');
    },
  },
  {
    name: 'chain screenshots: two lanes, one empty, dark and light',
    async run(page, { artefacts }) {
      await page.setViewportSize({ width: 1440, height: 820 });
      await page.getByRole('button', { name: 'Plate Reverb, Space' }).click();
      await page.locator('.chain-inspector').waitFor();
      for (const theme of ['dark', 'light']) {
        await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await page.locator('.chain-fixture').screenshot({ path: join(artefacts, `chain-${theme}.png`) });
      }
    },
  },
];

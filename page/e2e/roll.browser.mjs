// Browser checks of the piano roll's plot over a fixture analysis: computed colours and
// dashes where the notes are, the playhead's width at a pixel ratio of 2, and screenshots
// in both themes.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const computed = (page, selector, property) =>
  page.locator(selector).first().evaluate((el, name) => getComputedStyle(el).getPropertyValue(name), property);

export const rollTests = [
  {
    name: 'the plot draws a target in its degree colour over the dashed "Before" outline',
    async run(page) {
      const note = '[data-note-id="fixture-note-1"]';
      // 64 is E, the third degree of C major.
      assert.equal(await computed(page, `${note} .note-target`, 'fill'), 'rgb(181, 159, 35)');
      assert.match(await computed(page, `${note} .note-before`, 'stroke-dasharray'), /^4(px)?,? 3(px)?$/);
      assert.match(await computed(page, '[data-note-id="fixture-note-3"] .note-before', 'stroke-dasharray'), /^3(px)?,? 2(px)?$/);
      const svg = page.locator('svg.pitch-lanes');
      assert.deepEqual(
        await svg.evaluate((el) => [el.dataset.timeStart, el.dataset.timeSpan, el.dataset.pitchLow, el.dataset.pitchHigh]),
        ['0', '8', '57', '70'],
      );
      // The target bar sits where the windows say: 1.6..2.4 s of 8 s across 1000 px.
      const bar = await page.locator(`${note} .note-target`).boundingBox();
      const plot = await svg.boundingBox();
      assert.ok(Math.abs(bar.x - plot.x - 200) < 1.5 && Math.abs(bar.width - 100) < 1.5, JSON.stringify({ bar, plot }));
    },
  },
  {
    name: 'the playhead is three device pixels wide at a ratio of 2',
    async run(page) {
      const columns = await page.locator('canvas.fixture-playhead').evaluate((canvas) => {
        const row = canvas.getContext('2d').getImageData(0, canvas.height / 2, canvas.width, 1).data;
        const painted = [];
        for (let x = 0; x < canvas.width; x += 1) if (row[x * 4 + 3] > 0) painted.push(x);
        return painted;
      });
      assert.deepEqual(columns, [600, 601, 602]);
    },
  },
  {
    name: 'the plot in dark and light themes',
    async run(page, { artefacts }) {
      for (const theme of ['dark', 'light']) {
        await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await page.locator('.fixture-plot').screenshot({ path: join(artefacts, `roll-plot-${theme}.png`) });
      }
    },
  },
];

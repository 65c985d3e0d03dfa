// Browser checks of the chord lane: a real drag of a boundary snaps to eighth notes and is
// stored once, Escape drops a drag, and the chord dialog's circle works from the keyboard.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const stored = (page) => page.evaluate(() => window.chordEvents.splice(0));
const spans = (chords) => chords.map((chord) => [chord.start, chord.end]);

async function edgePoint(page, label) {
  const box = await page.locator(`.chord-edge[aria-label="${label}"]`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function stripScale(page) {
  const box = await page.locator('.chord-strip').boundingBox();
  return box.width / 10;
}

export const target = 'chordLane';

export const chordLaneTests = [
  {
    name: 'dragging a boundary 0.62 s right lands on the eighth note at 3.5 s, moving both chords, stored once',
    async run(page) {
      const from = await edgePoint(page, 'Boundary between C and Am7');
      const pxPerSecond = await stripScale(page);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + 0.62 * pxPerSecond, from.y, { steps: 4 });
      await page.locator('.chord-block[aria-label^="C, I, 00:01.000 to 00:03.500"]').waitFor();
      await page.mouse.up();
      await page.locator('.chord-edge[aria-label="Boundary between C and Am7"][aria-valuetext="00:03.500"]').waitFor();
      const log = await stored(page);
      assert.equal(log.length, 1);
      assert.deepEqual(spans(log[0]), [[1, 3.5], [3.5, 5], [6, 8]]);
    },
  },
  {
    name: 'Escape during a drag puts the boundary back and stores nothing',
    async run(page) {
      const from = await edgePoint(page, 'End of G7');
      const pxPerSecond = await stripScale(page);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + pxPerSecond, from.y, { steps: 4 });
      await page.locator('.chord-block[aria-label$="00:06.000 to 00:09.000"]').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('.chord-block[aria-label$="00:06.000 to 00:08.000"]').waitFor();
      await page.mouse.up();
      assert.deepEqual(await stored(page), []);
    },
  },
  {
    name: 'the chord dialog opens on the circle, walks to G with the keys and saves G7 as the user’s chord',
    async run(page, { artefacts }) {
      await page.locator('.chord-block[aria-label^="C, I"]').click();
      await page.locator('.chord-dialog .cof-cell.cof-selected:focus').waitFor();
      assert.equal(await page.locator('.chord-dialog .cof-cell:focus').getAttribute('data-cell'), 'maj-0');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Space');
      await page.locator('.chord-preview-name', { hasText: /^G$/ }).waitFor();
      await page.screenshot({ path: join(artefacts, 'chord-dialog.png') });
      await page.locator('.chord-types [role="radio"]', { hasText: /^G7$/ }).click();
      await page.getByRole('button', { name: 'Save chord' }).click();
      await page.locator('.chord-dialog').waitFor({ state: 'detached' });
      const [list] = await stored(page);
      assert.deepEqual(list[0], { start: 1, end: 3, root: 7, quality: '7' });
    },
  },
];

// Browser checks of the piano roll's gestures over a fake host and engine: what a click is,
// how far a drag may go, the marquee's threshold, what Escape drops, which keys split and
// merge, and where the note popup puts focus.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const events = (page) => page.evaluate(() => window.rollEvents.splice(0));
const kinds = (log) => log.map(([kind]) => kind);
const status = (page) => page.locator('[data-roll-status]').textContent();
const statusReads = (page, text) =>
  page.waitForFunction((wanted) => document.querySelector('[data-roll-status]')?.textContent === wanted, text, { timeout: 5000 });

async function noteCentre(page, id) {
  const box = await page.locator(`.piano-plot .piano-note[data-note-id="${id}"] .note-before`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The client point of a time at a height (0 top, 1 bottom) of the plot. */
async function plotPoint(page, seconds, height = 0.05) {
  const box = await page.locator('.piano-plot').boundingBox();
  const svg = page.locator('.piano-plot .pitch-lanes');
  const start = Number(await svg.getAttribute('data-time-start'));
  const span = Number(await svg.getAttribute('data-time-span'));
  return { x: box.x + ((seconds - start) / span) * box.width, y: box.y + box.height * height };
}

async function drag(page, from, moves) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (const [dx, dy] of moves) await page.mouse.move(from.x + dx, from.y + dy, { steps: 2 });
}

const selected = (page, id) => page.locator(`.piano-plot .piano-note[data-note-id="${id}"][data-selected]`);

export const target = 'pianoRoll';

export const pianoRollTests = [
  {
    name: 'a 5 px wiggle on a note is a click: the note is selected and the playhead moves, nothing is edited',
    async run(page) {
      const centre = await noteCentre(page, 'take-note-4');
      await drag(page, centre, [[3, 4], [-3, -4], [0, 0]]);
      await page.mouse.up();
      await selected(page, 'take-note-4').waitFor();
      const log = await events(page);
      assert.deepEqual(kinds(log), ['seek']);
      assert.ok(Math.abs(log[0][1] - 5.5) < 0.05, `sought ${log[0][1]}`);
    },
  },
  {
    name: 'a pitch drag stops two semitones from the sung pitch however far it goes',
    async run(page) {
      const centre = await noteCentre(page, 'take-note-4');
      await drag(page, centre, [[0, -40], [0, -200]]);
      await statusReads(page, 'Target F#4 · release to set pitch');
      await page.mouse.up();
      const log = await events(page);
      assert.deepEqual(log, [['dragStart'], ['dragCommit', { kind: 'pitch', override: { noteId: 'take-note-4', mode: 'target', midi: 66 } }]]);
      assert.equal(await status(page), 'Target F#4. The full track updates when correction is applied.');
    },
  },
  {
    name: 'a horizontal drag of a note with no room commits nothing and says so',
    async run(page) {
      const centre = await noteCentre(page, 'take-note-2');
      await drag(page, centre, [[30, 0], [80, 2]]);
      await page.mouse.up();
      await statusReads(page, 'At the available movement limit.');
      assert.deepEqual(kinds(await events(page)), ['dragStart']);
    },
  },
  {
    name: 'over empty plot 4 px selects the note at that time; 7 px selects and loops',
    async run(page) {
      const short = await plotPoint(page, 1.4);
      await drag(page, short, [[4, 0]]);
      await page.mouse.up();
      await selected(page, 'take-note-0').waitFor();
      assert.deepEqual(kinds(await events(page)), ['seek']);

      const from = await plotPoint(page, 1.97);
      await drag(page, from, [[4, 0], [7, 0]]);
      await page.mouse.up();
      const log = await events(page);
      assert.deepEqual(kinds(log), ['seek', 'loopRange']);
      assert.ok(log[1][1].endSeconds - log[1][1].startSeconds >= 0.05);
      await selected(page, 'take-note-1').waitFor();
      assert.match(await status(page), /^1 notes selected · loop 00:0\d\.\d\d\d–00:0\d\.\d\d\d$/);

      const wide = await plotPoint(page, 0.5);
      const to = await plotPoint(page, 4.5);
      await drag(page, wide, [[to.x - wide.x, 0]]);
      await page.mouse.up();
      assert.equal(await page.locator('.piano-plot .piano-note[data-selected]').count(), 4);
      assert.match(await status(page), /^4 notes selected · loop 00:00\.5\d\d–00:04\.5\d\d$/);
    },
  },
  {
    name: 'Escape during a note drag cancels it and clears the selection and the loop',
    async run(page) {
      const from = await plotPoint(page, 0.5);
      const to = await plotPoint(page, 2.3);
      await drag(page, from, [[to.x - from.x, 0]]);
      await page.mouse.up();
      await page.locator('.piano-plot .loop-region').waitFor();
      await events(page);

      const centre = await noteCentre(page, 'take-note-0');
      await drag(page, centre, [[0, -30]]);
      await page.keyboard.press('Escape');
      await page.mouse.up();
      const log = await events(page);
      assert.deepEqual(log, [['dragStart'], ['loopRange', null]]);
      assert.equal(await page.locator('.piano-plot .piano-note[data-selected]').count(), 0);
      assert.equal(await page.locator('.piano-plot .loop-region').count(), 0);
    },
  },
  {
    name: 'S typed into a field does not split; S on the page splits at the playhead and M rejoins',
    async run(page) {
      const at = await plotPoint(page, 5.5);
      await page.mouse.click(at.x, at.y);
      await selected(page, 'take-note-4').waitFor();
      await page.getByLabel('Fixture field').fill('S');
      await page.getByLabel('Fixture field').press('s');
      assert.deepEqual(kinds(await events(page)), ['seek']);

      await page.locator('.piano-plot').focus();
      await page.keyboard.press('s');
      await selected(page, 'take-note-4:b').waitFor();
      assert.match(await status(page), /^Split into 5a and 5b at 00:05\.5\d\d\. The full track updates when correction is applied\.$/);

      const first = await plotPoint(page, 5.2);
      await page.mouse.click(first.x, first.y);
      await selected(page, 'take-note-4:a').waitFor();
      await page.keyboard.press('M');
      await selected(page, 'take-note-4').waitFor();
      assert.equal(await status(page), 'Rejoined into 5. The full track updates when correction is applied.');
      assert.deepEqual(kinds(await events(page)), ['split', 'seek', 'merge']);
    },
  },
  {
    name: 'right-click and Shift+F10 open the note popup; Escape gives focus back to the plot',
    async run(page, { artefacts }) {
      const centre = await noteCentre(page, 'take-note-0');
      await page.mouse.click(centre.x, centre.y, { button: 'right' });
      const popup = page.getByRole('dialog', { name: 'C4 · Note controls' });
      await popup.waitFor();
      await page.waitForFunction(() => document.activeElement?.closest('[role="dialog"]') !== null);
      await page.screenshot({ path: join(artefacts, 'piano-roll-popup.png') });
      await page.keyboard.press('Escape');
      await popup.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'piano-plot');

      await page.keyboard.press('Shift+F10');
      await popup.waitFor();
      await page.getByRole('button', { name: 'Close note controls' }).click();
      await popup.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'piano-plot');
    },
  },
  {
    name: 'a length drag from the end grip keeps the note within twice its sung length',
    async run(page) {
      const centre = await noteCentre(page, 'take-note-4');
      await page.mouse.click(centre.x, centre.y);
      const grip = await page.locator('.note-outline[data-note-id="take-note-4"] .note-handle[data-handle="end"]').boundingBox();
      await events(page);
      await drag(page, { x: grip.x + grip.width / 2, y: grip.y + grip.height / 2 }, [[3, 0], [400, 0]]);
      await page.mouse.up();
      const log = await events(page);
      assert.deepEqual(log, [['dragStart'], ['dragCommit', { kind: 'length', noteId: 'take-note-4', offsetSeconds: 0, durationSeconds: 2 }]]);
      assert.equal(await status(page), 'Note length changed.');
    },
  },
];

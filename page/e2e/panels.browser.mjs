// Browser checks of the note panels: the volume lane's live preview, commit and cancel, the
// note popup's focus, one undo group per slider drag, and screenshots in both themes.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const events = (page) => page.evaluate(() => window.panelEvents.splice(0));

async function knobCentre(page, id) {
  const box = await page.locator(`[data-note-id="${id}"] .note-volume-knob`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

export const target = 'panels';

export const panelsTests = [
  {
    name: 'a lane drag previews the selection live and commits once on release; Escape cancels',
    async run(page) {
      const { x, y } = await knobCentre(page, 'n1');
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x, y - 15, { steps: 3 });
      await page.mouse.move(x, y - 30, { steps: 3 });
      await page.locator('.note-volume-lane-status', { hasText: /^2 notes · \+1\.0 dB change$/ }).waitFor();
      await page.getByText('preview 12, 1').waitFor();
      await page.mouse.up();
      const log = await events(page);
      const commits = log.filter(([kind]) => kind === 'edit');
      assert.deepEqual(commits, [['edit', { kind: 'volumeBatch', gains: [{ noteId: 'n1', gainDb: 12 }, { noteId: 'n2', gainDb: 1 }] }]]);
      assert.deepEqual(log.at(-1), ['preview', null]);
      await page.getByText('preview none').waitFor();

      const other = await knobCentre(page, 'n2');
      await page.mouse.move(other.x, other.y);
      await page.mouse.down();
      await page.mouse.move(other.x, other.y + 20, { steps: 4 });
      await page.getByText('preview 10, -1').waitFor();
      await page.keyboard.press('Escape');
      await page.mouse.up();
      const cancelled = await events(page);
      assert.equal(cancelled.filter(([kind]) => kind === 'edit').length, 0);
      assert.deepEqual(cancelled.at(-1), ['preview', null]);
    },
  },
  {
    name: 'one slider drag is one undo group; a second press starts another',
    async run(page) {
      const slider = page.locator('.note-inspector .note-volume-controls input[type="range"]');
      const box = await slider.boundingBox();
      const drag = async (from, to) => {
        await page.mouse.move(box.x + box.width * from, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width * to, box.y + box.height / 2, { steps: 5 });
        await page.mouse.up();
      };
      await events(page);
      await drag(0.5, 0.7);
      await drag(0.7, 0.6);
      const groups = (await events(page)).filter(([kind, edit]) => kind === 'edit' && edit.kind === 'volume').map(([, edit]) => edit.group);
      const distinct = [...new Set(groups)];
      assert.ok(groups.length > 2, JSON.stringify(groups));
      assert.equal(distinct.length, 2, JSON.stringify(groups));
      assert.ok(distinct.every((group) => /^volume:.+:\d+$/.test(group)), JSON.stringify(distinct));
    },
  },
  {
    name: 'the note popup takes focus, stays within 660 px and gives focus back to the plot on Escape',
    async run(page, { artefacts }) {
      await page.locator('.fixture-plot').click({ button: 'right', position: { x: 200, y: 30 } });
      const popup = page.getByRole('dialog', { name: '2 notes' });
      await popup.waitFor();
      assert.equal(await popup.evaluate((el) => el === document.activeElement), true);
      assert.ok((await popup.boundingBox()).height <= 660);
      await page.screenshot({ path: join(artefacts, 'note-popup.png') });
      await page.keyboard.press('Escape');
      await popup.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Fixture plot');
      // An outside press closes it without taking focus to the plot.
      await page.locator('.fixture-plot').click({ button: 'right', position: { x: 200, y: 30 } });
      await popup.waitFor();
      await page.locator('.note-volume-lane-head').click();
      await popup.waitFor({ state: 'detached' });
      assert.notEqual(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Fixture plot');
    },
  },
  {
    name: 'note panels in dark and light themes',
    async run(page, { artefacts }) {
      for (const theme of ['dark', 'light']) {
        await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await page.locator('.tracks-fixture').screenshot({ path: join(artefacts, `panels-${theme}.png`) });
      }
    },
  },
];

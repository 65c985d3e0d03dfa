// The instrumental's analyses from the player to the frame's panels, in headless Chromium
// with the workers of the production build: a decoded instrumental is analysed at once for
// its beat, key and alignment, and the beat-grid, auto-align and key panels show the results;
// the beat grid's fields take numbers typed key by key.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export const target = 'instrumental';

export const instrumentalTests = [
  {
    name: "an instrumental's beat grid, key and alignment reach the frame's panels",
    async run(page, { artefacts }) {
      const panel = page.locator('.instrumental-analysis');
      await page.waitForFunction(() => JSON.parse(document.getElementById('analysed').textContent).grid !== null, null, { timeout: 120_000 });
      await page.waitForFunction(() => JSON.parse(document.getElementById('analysed').textContent).key !== null, null, { timeout: 120_000 });
      const found = JSON.parse(await page.textContent('#analysed'));
      assert.equal(found.grid.bpm, 100);
      const gridSummary = panel.locator('.disclosure-summary', { hasText: 'Beat grid' });
      assert.equal((await gridSummary.textContent()).trim(), 'Beat grid · 100 BPM');
      await gridSummary.click();
      await panel.getByText(/^100 BPM detected · bar 1 at \d+\.\d\d s$/).waitFor();

      const key = `${found.key.tonic} ${found.key.scale}`;
      const keyPanel = page.locator('.key-panel');
      // The summary's chip says how far the key stands ahead of the next.
      assert.match((await keyPanel.locator('.key-summary').textContent()).trim(), new RegExp(`^Detected ${key} (Likely|Ambiguous)$`));
      await keyPanel.locator('.disclosure-summary').first().click();
      await keyPanel.getByText('From the instrumental', { exact: true }).waitFor();
      assert.equal(await keyPanel.locator('.key-candidates li .key-candidate-label').first().textContent(), key);

      // The alignment: the vocal sits 1.5 s into the instrumental, so it should start earlier.
      await page.getByText('instrumental 1500 ms earlier', { exact: true }).first().waitFor({ timeout: 120_000 });
      // Using the detected grid writes the phrase-timing tempo over the default 120.
      const tempo = panel.locator('#rhythm-bpm');
      assert.equal(await tempo.inputValue(), '120');
      await panel.getByRole('button', { name: 'Use detected grid' }).click();
      assert.equal(await tempo.inputValue(), '100');
      await page.screenshot({ path: join(artefacts, 'instrumental-analysis.png'), fullPage: true });
    },
  },
  {
    name: 'the beat grid’s tempo and beat offset typed key by key keep the field’s focus and are stored whole, and so are arrow steps',
    async run(page) {
      const panel = page.locator('.instrumental-analysis');
      await panel.locator('.disclosure-summary', { hasText: 'Beat grid' }).click();
      const focused = (field) => field.evaluate((input) => document.activeElement === input);
      // Each field passes a number it stores on the way: 96 of 96.5, 0.2 of 0.25.
      for (const [id, typed, stepped] of [['#rhythm-bpm', '96.5', '96.7'], ['#rhythm-phase', '0.25', '0.27']]) {
        const field = panel.locator(id);
        await field.click();
        await page.keyboard.press('Control+A');
        await page.keyboard.type(typed);
        assert.equal(await focused(field), true, `${id} keeps the focus while the number is typed`);
        assert.equal(await field.inputValue(), typed);
        await page.keyboard.press('ArrowUp');
        await page.keyboard.press('ArrowUp');
        assert.equal(await focused(field), true, `${id} keeps the focus through arrow steps`);
        // Once left, the field shows what the settings hold.
        await page.keyboard.press('Tab');
        assert.equal(await field.inputValue(), stepped);
      }
    },
  },
];

// Browser tests of the interface kit over the gallery page.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const active = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent?.trim() || document.activeElement?.tagName);
// Exit copies keep the look of a closed surface for a moment; they are not the surface.
const live = ':not([data-exit-visual])';
const menuOpen = (page, label) => page.locator(`.floating-layer${live}[aria-label="${label}"]`).count().then((n) => n > 0);
const box = (page, selector) => page.locator(selector).evaluate((el) => el.getBoundingClientRect().toJSON());

export const target = 'gallery';

export const kitTests = [
  {
    name: 'a dialog traps Tab, and Escape asks its owner to close without closing it',
    async run(page) {
      await page.click('#open-dialog');
      assert.equal(await page.evaluate(() => document.querySelector('dialog')?.open), true);
      assert.equal(await active(page), 'dialog-first', 'focus moves to the data-dialog-focus element');
      await page.focus('#dialog-close');
      await page.keyboard.press('Tab');
      assert.equal(await active(page), 'dialog-format', 'Tab on the last element wraps to the first');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await active(page), 'dialog-close', 'Shift+Tab on the first element wraps to the last');
      await page.keyboard.press('Escape');
      assert.equal(await page.textContent('#close-requests'), '1');
      assert.equal(await page.evaluate(() => document.querySelector('dialog')?.open), true, 'Escape does not close it');
      await page.keyboard.press('Escape');
      assert.equal(await page.textContent('#close-requests'), '2', 'a second Escape asks again');
      assert.equal(await page.evaluate(() => document.querySelector('dialog')?.open), true);
      await page.click('#dialog-close');
      assert.equal(await page.locator(`dialog${live}`).count(), 0);
      assert.equal(await active(page), 'open-dialog', 'focus returns to the opener');
    },
  },
  {
    name: 'a popover inside a dialog takes Escape first',
    async run(page) {
      await page.click('#open-dialog');
      await page.click('dialog .tip-btn');
      assert.equal(await page.locator('dialog .tip-pop').count(), 1, 'the popover renders inside the dialog');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator(`.tip-pop${live}`).count(), 0);
      assert.equal(await page.textContent('#close-requests'), '0', 'the dialog did not get the key');
      assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('tip-btn')), true);
    },
  },
  {
    name: 'a dialog with nothing focusable swallows Tab',
    async run(page) {
      await page.click('#open-empty-dialog');
      const before = await page.evaluate(() => document.activeElement?.tagName);
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.tagName), before);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator(`dialog${live}`).count(), 0);
      assert.equal(await active(page), 'open-empty-dialog');
    },
  },
  {
    name: 'a toolbar menu works from the keyboard',
    async run(page) {
      await page.focus('button[aria-label="File"]');
      await page.keyboard.press('ArrowDown');
      assert.equal(await menuOpen(page, 'File'), true);
      assert.equal(await active(page), 'Open…Ctrl+O', 'the first item takes focus');
      assert.equal(await page.getAttribute('.menu-item >> nth=0', 'aria-keyshortcuts'), 'Control+O');
      await page.keyboard.press('End');
      assert.equal(await active(page), 'Settings', 'End goes to the last enabled item');
      await page.keyboard.press('ArrowDown');
      assert.equal(await active(page), 'Open…Ctrl+O', 'Arrow Down on the last item wraps');
      await page.keyboard.press('ArrowUp');
      assert.equal(await active(page), 'Settings', 'Arrow Up on the first item wraps');
      await page.keyboard.press('Home');
      assert.equal(await active(page), 'Open…Ctrl+O');
      await page.keyboard.press('Escape');
      assert.equal(await menuOpen(page, 'File'), false);
      assert.equal(await active(page), 'File', 'Escape returns focus to the button');

      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await menuOpen(page, 'File'), false, 'Shift+Tab from the first item closes');
      assert.equal(await active(page), 'File');

      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('End');
      await page.keyboard.press('Tab');
      assert.equal(await menuOpen(page, 'File'), false, 'Tab from the last item closes');
      assert.equal(await active(page), 'after-file-menu', 'and focus moves past the menu button');

      await page.click('button[aria-label="File"]');
      await page.click('.menu-item >> text=Save as…');
      assert.equal(await menuOpen(page, 'File'), false, 'an item click closes the menu');
      assert.equal(await active(page), 'File');
    },
  },
  {
    name: 'a button is one pointer target, and a menu button has no tooltip while its menu is open',
    async run(page) {
      const button = 'button[aria-label="File"]';
      // Under the pointer, the icon and the label are the button itself: WebKitGTK draws an
      // empty tooltip when the pointer moves from a child onto the button's padding.
      const hit = await page.evaluate((selector) => {
        const element = document.querySelector(selector);
        return [...element.children].map((child) => {
          const r = child.getBoundingClientRect();
          return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === element;
        });
      }, button);
      assert.deepEqual(hit, [true, true], 'its icon and its chevron');
      assert.equal(await page.getAttribute(button, 'title'), 'File');
      await page.click(button);
      assert.equal(await menuOpen(page, 'File'), true);
      assert.equal(await page.getAttribute(button, 'title'), '', 'no tooltip over the open menu');
      await page.keyboard.press('Escape');
      assert.equal(await page.getAttribute(button, 'title'), 'File');
    },
  },
  {
    name: 'nested layers: Escape closes only the inner one, a press inside it keeps the outer one',
    async run(page) {
      await page.click('button[aria-label="View"]');
      await page.click('.floating-layer[aria-label="View"] .tip-btn');
      assert.equal(await page.locator(`.tip-pop${live}`).count(), 1);
      await page.click('#nested-tip-text');
      assert.equal(await menuOpen(page, 'View'), true, 'a press inside the inner layer keeps the outer one');
      assert.equal(await page.locator(`.tip-pop${live}`).count(), 1);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator(`.tip-pop${live}`).count(), 0);
      assert.equal(await menuOpen(page, 'View'), true);
      await page.keyboard.press('Escape');
      assert.equal(await menuOpen(page, 'View'), false);
      await page.click('button[aria-label="View"]');
      await page.mouse.click(5, 5);
      assert.equal(await menuOpen(page, 'View'), false, 'a press outside closes it');
    },
  },
  {
    name: 'floating layers stay inside the window near its edges',
    async run(page) {
      await page.setViewportSize({ width: 900, height: 640 });
      const width = 900;
      const height = 640;
      await page.click('button[aria-label="Edge"]');
      const edge = await box(page, '.floating-layer[aria-label="Edge"]');
      const edgeButton = await box(page, 'button[aria-label="Edge"]');
      assert.ok(Math.abs(edge.right - (width - 8)) < 0.5, `pushed left to 8 px inside (right ${edge.right})`);
      assert.equal(await page.getAttribute('.floating-layer[aria-label="Edge"]', 'data-side'), 'top');
      assert.ok(Math.abs(edge.bottom - (edgeButton.top - 6)) < 0.5, 'above its anchor with a 6 px gap');
      assert.ok(edge.width >= 224 - 0.5, 'at least 224 px wide');
      await page.keyboard.press('Escape');

      await page.click('button[aria-label="Theme"]');
      const theme = await box(page, '.floating-layer[aria-label="Theme"]');
      const themeButton = await box(page, 'button[aria-label="Theme"]');
      assert.ok(Math.abs(theme.right - themeButton.right) < 0.5, 'align end lines up the right edges');
      assert.equal(await page.getAttribute('.floating-layer[aria-label="Theme"]', 'data-side'), 'bottom');
      assert.ok(theme.bottom <= height - 8 + 0.5);
    },
  },
  {
    name: 'closing a menu fades a copy, unless reduced motion is asked for',
    async run(page) {
      const copies = () => page.locator('[data-exit-visual]').count();
      await page.click('button[aria-label="File"]');
      await page.keyboard.press('Escape');
      assert.equal(await copies(), 1, 'a fading copy stands in for the closed menu');
      await page.waitForFunction(() => document.querySelectorAll('[data-exit-visual]').length === 0, null, { timeout: 1000 });

      await page.click('button[aria-label="File"]');
      await page.keyboard.press('Escape');
      await page.click('button[aria-label="View"]');
      assert.equal(await copies(), 0, 'opening a layer removes a fading copy at once');
      await page.keyboard.press('Escape');

      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.click('button[aria-label="File"]');
      await page.keyboard.press('Escape');
      assert.equal(await copies(), 0, 'no exit copy under reduced motion');
    },
  },
  {
    name: 'reduced motion turns off transitions and entry animations',
    async run(page) {
      const motion = () =>
        page.evaluate(() => {
          const thumb = getComputedStyle(document.querySelector('.switch-thumb'));
          const reveal = getComputedStyle(document.querySelector('.reveal'));
          const dialog = document.querySelector('dialog');
          return {
            pulse: getComputedStyle(document.querySelector('.chip[data-tone="busy"] .chip-dot')).animationName,
            thumb: thumb.transitionDuration,
            reveal: reveal.transitionDuration,
            dialog: dialog ? getComputedStyle(dialog).animationName : null,
          };
        });
      await page.click('#open-empty-dialog');
      const normal = await motion();
      assert.notEqual(normal.thumb, '0s');
      assert.notEqual(normal.reveal, '0s');
      assert.equal(normal.dialog, 'modal-in');
      assert.equal(normal.pulse, 'chip-pulse');
      await page.keyboard.press('Escape');

      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.click('#open-empty-dialog');
      const reduced = await motion();
      assert.equal(reduced.thumb, '0s', 'a toggled switch thumb jumps');
      assert.equal(reduced.reveal, '0s', 'a disclosure opens at once');
      assert.equal(reduced.dialog, 'none', 'a modal shows at once');
      assert.equal(reduced.pulse, 'none', 'a busy chip does not pulse');
    },
  },
  {
    name: 'the theme follows data-theme and the system preference',
    async run(page) {
      const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      const dark = 'rgb(14, 16, 19)';
      const light = 'rgb(230, 232, 236)';
      const setTheme = (value) =>
        page.evaluate((v) => (v ? document.documentElement.setAttribute('data-theme', v) : document.documentElement.removeAttribute('data-theme')), value);
      const cases = [
        ['dark', null, dark],
        ['light', null, light],
        ['light', 'dark', dark],
        ['dark', 'light', light],
      ];
      for (const [system, theme, expected] of cases) {
        await page.emulateMedia({ colorScheme: system });
        await setTheme(theme);
        assert.equal(await background(), expected, `system ${system}, data-theme ${theme}`);
      }
      assert.equal(
        await page.evaluate(() => getComputedStyle(document.querySelector('.btn-primary')).color),
        'rgb(27, 18, 4)',
        'text on amber is the same in both themes',
      );
    },
  },
  {
    name: 'status components show their states',
    async run(page) {
      const lit = (meter, row) =>
        page.evaluate(
          ([m, r]) =>
            [...document.querySelectorAll('#meters .level-meter')[m].querySelectorAll('.level-row')[r].children[1].children].map(
              (segment) => segment.getAttribute('data-lit') === 'true',
            ),
          [meter, row],
        );
      const left = await lit(0, 0);
      assert.equal(left.length, 18);
      assert.deepEqual(left.slice(0, 17), Array(17).fill(true));
      assert.equal(left[17], false, '18/18 = 1.0 is above 0.95');
      assert.equal((await lit(0, 1)).filter(Boolean).length, 9);
      assert.equal((await lit(1, 0)).filter(Boolean).length, 0);
      const labels = await page.locator('#meters .level-meter').evaluateAll((els) => els.map((el) => el.getAttribute('aria-label')));
      assert.deepEqual(labels, ['Output level L 95%, R 50%', 'Output level meter, inactive']);

      const bars = await page.locator('.progress').evaluateAll((els) =>
        els.map((el) => ({
          now: el.getAttribute('aria-valuenow'),
          text: el.querySelector('.progress-detail')?.textContent ?? null,
          sliding: el.querySelector('.progress-fill').getAttribute('data-indeterminate'),
          fill: el.querySelector('.progress-fill').getBoundingClientRect().width / el.querySelector('.progress-track').getBoundingClientRect().width,
        })),
      );
      assert.deepEqual(bars.map((b) => [b.now, b.text, b.sliding]), [
        ['42', '42%', null],
        ['100', '100%', null],
        [null, null, 'true'],
      ]);
      assert.ok(Math.abs(bars[1].fill - 1) < 0.01, 'a value of 1.3 fills the whole track');

      const levels = await page.locator('.conf').evaluateAll((els) => els.map((el) => [el.dataset.level, el.getAttribute('aria-label')]));
      assert.deepEqual(levels, [
        ['high', 'Key 75%, high'],
        ['mid', 'Tempo 45%, mid'],
        ['low', 'Confidence 45%, low'],
      ]);
    },
  },
  {
    name: 'sections titled alike share their stored state across a reload',
    async run(page) {
      const states = () => page.locator('.inspector-section').evaluateAll((els) => els.map((el) => el.dataset.open));
      assert.deepEqual(await states(), ['true', 'true', 'false', 'true']);
      await page.click('.inspector-section-toggle >> nth=0');
      assert.equal(await page.evaluate(() => localStorage.getItem('pelmora.sectionsOpen')), '{"Pitch":false}');
      await page.reload();
      await page.waitForSelector('.gallery');
      assert.deepEqual(await states(), ['false', 'false', 'false', 'true']);
      assert.equal(await page.locator('.inspector-section[data-open="false"] .reveal[inert][aria-hidden="true"]').count(), 3, 'closed bodies are inert');
      await page.evaluate(() => localStorage.setItem('pelmora.sectionsOpen', '{"Pitch":"true","Timing":true}'));
      await page.reload();
      await page.waitForSelector('.gallery');
      assert.deepEqual(await states(), ['true', 'true', 'true', 'true'], 'a text "true" opens by default');
      await page.evaluate(() => localStorage.clear());
    },
  },
  {
    name: 'gallery screenshots in both themes',
    async run(page, { artefacts }) {
      await page.emulateMedia({ reducedMotion: 'reduce' });
      for (const theme of ['dark', 'light']) {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        await page.screenshot({ path: join(artefacts, `kit-gallery-${theme}.png`), fullPage: true });
        await page.click('button[aria-label="File"]');
        await page.screenshot({ path: join(artefacts, `kit-menu-${theme}.png`) });
        await page.keyboard.press('Escape');
      }
      await page.click('#open-dialog');
      await page.screenshot({ path: join(artefacts, 'kit-dialog-light.png') });
    },
  },
];

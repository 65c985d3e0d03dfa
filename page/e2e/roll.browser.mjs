// Browser checks of the piano roll's plot over a fixture analysis: computed colours and
// dashes where the notes are, the playhead's width at a pixel ratio of 2, and screenshots
// in both themes.
import assert from 'node:assert/strict';
import { join } from 'node:path';

const computed = (page, selector, property) =>
  page.locator(selector).first().evaluate((el, name) => getComputedStyle(el).getPropertyValue(name), property);

/** The plot's shown time window, as its data attributes say. */
const timeWindow = (page) =>
  page.locator('svg.pitch-lanes').evaluate((el) => ({ start: Number(el.dataset.timeStart), span: Number(el.dataset.timeSpan) }));

/** Waits, within a bound, until the plot's window passes the check. */
async function windowWhere(page, check, what) {
  const deadline = Date.now() + 5000;
  let shown = await timeWindow(page);
  while (!check(shown)) {
    assert.ok(Date.now() < deadline, `${what}: the window stayed ${JSON.stringify(shown)}`);
    await page.waitForTimeout(20);
    shown = await timeWindow(page);
  }
  return shown;
}

/** Waits, within a bound, until the plot's window has stopped moving for 200 ms. */
async function settledWindow(page, what) {
  const deadline = Date.now() + 10000;
  let shown = await timeWindow(page);
  let since = Date.now();
  while (Date.now() - since < 200) {
    assert.ok(Date.now() < deadline, `${what}: the window kept moving, at ${JSON.stringify(shown)}`);
    await page.waitForTimeout(20);
    const now = await timeWindow(page);
    if (now.start !== shown.start || now.span !== shown.span) {
      shown = now;
      since = Date.now();
    }
  }
  return shown;
}

/** Ctrl+wheel by 1000 at the plot's left edge, where the anchor is the window's start. */
async function zoomOutFromLeftEdge(page) {
  const plot = await page.locator('.fixture-plot').boundingBox();
  await page.mouse.move(plot.x + 1, plot.y + plot.height / 2);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, 1000);
  await page.keyboard.up('Control');
}

const close = (a, b, tolerance = 1e-6) => Math.abs(a - b) <= tolerance;
const recorded = (page, name) =>
  page.evaluate((key) => JSON.parse(document.documentElement.dataset[key] ?? 'null'), name);

export const target = 'roll';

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
    name: 'zoomed out past 8 px a note, the canvas paints the notes where the windows place them',
    async run(page) {
      await zoomOutFromLeftEdge(page);
      await windowWhere(page, (shown) => shown.span > 100, 'Ctrl+wheel');
      await page.waitForFunction(() => document.querySelectorAll('.piano-note').length === 0, null, { timeout: 5000 });
      // fixture-note-1's target, 1.6..2.4 s at E4, is filled in the third degree's colour;
      // nothing else in the fixture has that colour.
      const found = await page.locator('svg.pitch-lanes').evaluate((svg) => {
        const { timeStart, timeSpan, pitchLow, pitchHigh } = svg.dataset;
        const lanes = Number(pitchHigh) - Number(pitchLow) + 1;
        // The canvas is cut into tiles that may reach past the window under a transform: each
        // painted pixel is placed on screen through its tile's box, in CSS pixels.
        const plot = svg.getBoundingClientRect();
        const x = (t) => plot.left + ((t - Number(timeStart)) / Number(timeSpan)) * plot.width;
        const laneHeight = plot.height / lanes;
        const centre = plot.top + (Number(pitchHigh) + 0.5 - 64) * laneHeight;
        const painted = [];
        for (const canvas of svg.parentElement.querySelectorAll('.plot-canvas canvas')) {
          const box = canvas.getBoundingClientRect();
          const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          for (let row = 0; row < canvas.height; row += 1) {
            for (let column = 0; column < canvas.width; column += 1) {
              const at = (row * canvas.width + column) * 4;
              const close = Math.abs(pixels[at] - 181) + Math.abs(pixels[at + 1] - 159) + Math.abs(pixels[at + 2] - 35) < 12;
              if (close && pixels[at + 3] > 200) {
                painted.push([box.left + ((column + 0.5) / canvas.width) * box.width, box.top + ((row + 0.5) / canvas.height) * box.height]);
              }
            }
          }
        }
        const xs = painted.map(([left]) => left);
        const ys = painted.map(([, top]) => top);
        return {
          count: painted.length,
          expected: { left: x(1.6), right: x(2.4), top: centre - (14 / 18 / 2) * laneHeight, bottom: centre + (14 / 18 / 2) * laneHeight },
          left: Math.min(...xs),
          right: Math.max(...xs),
          top: Math.min(...ys),
          bottom: Math.max(...ys),
        };
      });
      // Two CSS pixels either way, four device pixels at the fixture's ratio.
      const slack = 2;
      assert.ok(found.count > 0, JSON.stringify(found));
      assert.ok(Math.abs(found.left - found.expected.left) <= slack && Math.abs(found.right - found.expected.right) <= slack, JSON.stringify(found));
      assert.ok(Math.abs(found.top - found.expected.top) <= slack && Math.abs(found.bottom - found.expected.bottom) <= slack, JSON.stringify(found));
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
  {
    name: 'Ctrl+wheel by 1000 zooms out by e³ and no further, anchored under the pointer',
    async run(page) {
      await zoomOutFromLeftEdge(page);
      const zoomed = await windowWhere(page, (shown) => shown.span > 8, 'Ctrl+wheel');
      assert.ok(close(zoomed.span, 8 * Math.exp(3), 1e-3 * 8) && close(zoomed.start, 0, 0.3), JSON.stringify(zoomed));
    },
  },
  {
    name: 'a pinch zooms in about its centre, by the trackpad path and by gesture events',
    async run(page) {
      const plot = await page.locator('.fixture-plot').boundingBox();
      const cdp = await page.context().newCDPSession(page);
      // Chromium turns a pinch into Ctrl+wheel events, whose sizes and pace are its own (slow
      // on a loaded machine): the span shrinks and the point under the fingers, 25 % across
      // (2 s), stays put.
      await cdp.send('Input.synthesizePinchGesture', { x: plot.x + plot.width / 4, y: plot.y + plot.height / 2, scaleFactor: 2, relativeSpeed: 800 });
      await windowWhere(page, (shown) => shown.span < 7.5, 'the synthetic pinch');
      const pinched = await settledWindow(page, 'the synthetic pinch');
      assert.ok(close(pinched.start + pinched.span / 4, 2, 0.01), JSON.stringify(pinched));
      // Gesture events as WebKit sends them: spreading the fingers to twice the scale halves the span.
      await page.locator('.fixture-plot').evaluate((plotElement, at) => {
        const send = (type, scale) => {
          const event = new Event(type, { bubbles: true, cancelable: true });
          Object.assign(event, { scale, clientX: at.x, clientY: at.y });
          plotElement.dispatchEvent(event);
        };
        send('gesturestart', 1);
        send('gesturechange', 2);
        send('gestureend', 2);
      }, { x: plot.x + 1, y: plot.y + plot.height / 2 });
      const gestured = await windowWhere(page, (shown) => shown.span < pinched.span * 0.75, 'the gesture events');
      assert.ok(close(gestured.span, Math.max(2, pinched.span / 2), 1e-6), JSON.stringify({ pinched, gestured }));
    },
  },
  {
    name: 'following the playhead scrolls only once the playhead passes the middle',
    async run(page) {
      await page.evaluate(() => window.follow(3.9));
      assert.deepEqual(await timeWindow(page), { start: 0, span: 8 });
      await page.evaluate(() => window.follow(10));
      await windowWhere(page, (shown) => close(shown.start, 6), 'following 10 s');
    },
  },
  {
    name: 'Escape during a pan of the strip puts the window back',
    async run(page) {
      const grab = page.getByRole('slider', { name: 'Piano-roll view' });
      const box = await grab.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2, { steps: 4 });
      await windowWhere(page, (shown) => shown.start > 1, 'the pan');
      await page.keyboard.press('Escape');
      await windowWhere(page, (shown) => shown.start === 0, 'Escape');
      await page.mouse.up();
      assert.equal((await timeWindow(page)).start, 0);
    },
  },
  {
    name: 'a marker in the ruler moves at a 5 px drag, not at 4, and the drag does not seek',
    async run(page) {
      const marker = page.getByRole('button', { name: /^Marker Verse/ });
      const drag = async (dx) => {
        const box = await marker.boundingBox();
        const x = box.x + box.width / 2;
        const y = box.y + box.height / 2;
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x + dx, y);
        await page.mouse.up();
      };
      const verse = async () => (await recorded(page, 'markers')).find((entry) => entry.id === 'verse').seconds;
      await drag(4);
      assert.equal(await verse(), 1);
      assert.equal(await recorded(page, 'seek'), 1);
      await page.evaluate(() => delete document.documentElement.dataset.seek);
      await drag(5);
      // 5 px of 1000 px over 8 s.
      assert.ok(close(await verse(), 1.04, 1e-3), String(await verse()));
      assert.equal(await recorded(page, 'seek'), null);
    },
  },
  {
    name: 'the marker bar, the meter popup and the marker dialog in dark and light themes',
    async run(page, { artefacts }) {
      for (const theme of ['dark', 'light']) {
        await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await page.locator('.roll-fixture').screenshot({ path: join(artefacts, `roll-fixture-${theme}.png`) });
      }
      await page.getByRole('button', { name: 'Meter 4/4' }).click();
      await page.getByRole('group', { name: 'Meter and bar length' }).waitFor();
      await page.screenshot({ path: join(artefacts, 'roll-meter-popup.png') });
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Markers (2)' }).click();
      await page.getByRole('button', { name: 'Add marker' }).click();
      await page.getByRole('button', { name: 'Save marker' }).click();
      await page.getByRole('alert').filter({ hasText: /^Enter a name and a time within the song\.$/ }).waitFor();
      await page.screenshot({ path: join(artefacts, 'roll-marker-dialog.png') });
    },
  },
];

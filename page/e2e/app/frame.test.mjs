// The application frame inside the real desktop shell: it boots, calls app_status through
// the real bridge and shows the core's version in its connection line; then a sung WAV goes
// the user's road through the real core: open (the shell's automation answer stands in for
// the native chooser), preview, import, analyse, and the automatic correction's render; a
// seek on the Tracks page shows on its song position range, whose track fills up to it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { clickButton, closeTrackSettings, leadBadgeIs, openTrackSettings, pointer } from './clicks.mjs';
import { BINARY, VERSION, launch, prepareApp, saveArtefact, stopApp, until, waitFor } from './harness.mjs';
import { readPng } from './png.mjs';

const SUNG_SECONDS = 4;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const SONG_POSITION = '.tracks-position input[aria-label="Song position"]';

const text = (session, selector) =>
  session.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

describe('application frame in the desktop shell', { timeout: 120000 }, () => {
  let app;
  let driver;
  let session;
  let wav;

  before(async () => {
    app = prepareApp();
    wav = join(app.folder, 'sung take.wav');
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SUNG_SECONDS}`, '--seed=3']);
    ({ driver, session } = await launch(app, [`--automation-open-answer=${wav}`]));
  });

  after(async () => {
    if (session) await session.end();
    if (driver) driver.stop();
    if (app) stopApp(app);
  });

  it('connects to the core and shows its version', async () => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"');
    const line = await session.execute(`const line = document.querySelector('.connection');
      return [line.textContent, line.title, document.querySelector('.app').dataset.workflowStage];`);
    assert.deepEqual(line, [
      `Desktop shell connected · v${VERSION}`,
      `Desktop shell connected · v${VERSION} · Audio stays local`,
      'empty',
    ]);
    saveArtefact('frame-connected.png', Buffer.from(await session.screenshot(), 'base64'));
  });

  it('imports, analyses and renders a sung WAV chosen through the open dialog', async () => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"');
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');

    // The preview dialog reads the file through the core and decodes it in the page.
    await waitFor(session, 'return !!document.querySelector(".audio-preview .preview-facts")', 15000);
    assert.equal(await text(session, '.audio-preview .preview-file-name'), 'sung take.wav');
    assert.equal(await text(session, '.audio-preview .preview-facts'), `${SUNG_SECONDS}.0s · Mono`);
    await clickButton(session, 'Import this WAV');

    await openTrackSettings(session, 'Lead vocal');
    assert.deepEqual(
      await session.execute(`return [
        document.querySelector('.lead-panel .track-head-file').textContent,
        document.querySelector('.lead-panel .track-head-detail').textContent,
        document.querySelector('.session-title').textContent,
        document.querySelector('.session-status')?.textContent ?? null]`),
      ['sung take.wav', `${SUNG_SECONDS}.0s · 44.1 kHz · Mono · 16-bit WAV`, 'Untitled session', 'Not saved yet'],
    );

    // From here on the frame acts by itself: record every render badge and correction
    // indicator it shows, so the render is seen starting and finishing.
    await session.execute(`window.__seen = { badge: [], indicator: [] };
      const note = (list, value) => { if (list[list.length - 1] !== value) list.push(value); };
      const look = () => {
        note(window.__seen.badge, document.querySelector('.tracks-row[data-track-id="vocal"] .tracks-head .chip')?.textContent ?? null);
        note(window.__seen.indicator, document.querySelector('.correction-indicator')?.title ?? null);
      };
      look();
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
    await clickButton(session, 'Analyse');
    await waitFor(session, `return /^Analysed · /.test(document.querySelector('.lead-analysis .muted')?.textContent ?? '')`, 30000);
    const analysed = await text(session, '.lead-analysis .muted');
    const notes = Number(/^Analysed · (\d+) notes?$/.exec(analysed)?.[1]);
    assert.ok(notes > 0, `an analysis of a sung phrase finds notes: ${analysed}`);

    // The automatic correction fires 650 ms after the settings settle; nobody clicks Apply.
    await waitFor(session, leadBadgeIs('Current'), 30000);
    const seen = await session.execute('return window.__seen');
    assert.deepEqual(seen.badge, ['Not applied', 'Rendering', 'Current']);
    assert.deepEqual(seen.indicator, [null, 'Correction · Updating audio…', null]);
    assert.deepEqual(
      await session.execute(`return [
        !!document.querySelector('.lead-panel [role="alert"]'),
        [...document.querySelectorAll('.lead-analysis button')].map((b) => b.textContent.trim()),
        document.querySelector('.connection').dataset.state,
        document.querySelector('.app').dataset.workflowStage]`),
      [false, [], 'connected', 'review'],
    );
    // The view paints after the DOM changes: wait for two frames so the picture shows them.
    const painted = () =>
      session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    await painted();
    saveArtefact('frame-rendered.png', Buffer.from(await session.screenshot(), 'base64'));
    await closeTrackSettings(session);

    // The piano roll shows the analysed notes with the corrected layer of the render.
    await clickButton(session, 'Piano roll');
    await waitFor(session, 'return document.querySelectorAll(".piano-plot .piano-note").length > 0', 10000);
    assert.deepEqual(
      await session.execute(`return [
        document.querySelectorAll('.piano-plot .piano-note').length,
        document.querySelectorAll('.piano-plot .note-after').length > 0,
        document.querySelector('.piano-view .not-in-build')]`),
      [notes, true, null],
    );
    await painted();
    saveArtefact('frame-piano-roll.png', Buffer.from(await session.screenshot(), 'base64'));
  });

  it('seeks to a quarter of the song on the Tracks page, and the song position fills a quarter of its track', async () => {
    await clickButton(session, 'Tracks');
    await waitFor(session, 'const seek = document.querySelector(".tracks-seek .strip-seek"); return !!seek && !seek.hasAttribute("aria-disabled")', 20000);
    const surface = await session.execute(`const r = document.querySelector('.tracks-seek .strip-seek').getBoundingClientRect();
      return { x: r.x, y: r.y + r.height / 2, width: r.width };`);
    const x = Math.round(surface.x + surface.width / 4);
    await pointer(session, [
      { type: 'pointerMove', x, y: Math.round(surface.y), origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]);
    // Where the click landed, as the seek surface says: a quarter, within the pixel the click
    // rounds to; the range's own value stands on its 0.1 s steps.
    const share = await until(async () => {
      const value = await session.execute(`const seek = document.querySelector('.tracks-seek .strip-seek');
        return Number(seek.getAttribute('aria-valuenow')) / Number(seek.getAttribute('aria-valuemax'));`);
      return Math.abs(value - 0.25) <= 1 / surface.width && value;
    }, 'the seek to a quarter of the song');

    // What the track shows, painted: its thumb hidden so the fill below shows whole, the row
    // of pixels through the middle of the track.
    await session.execute(
      `const sheet = new CSSStyleSheet();
       sheet.replaceSync(arguments[0] + '::-webkit-slider-thumb { opacity: 0 }');
       document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];`,
      [SONG_POSITION],
    );
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    const colours = await session.execute(`const style = getComputedStyle(document.documentElement);
      const rgb = (name) => { const probe = document.createElement('i'); probe.style.color = style.getPropertyValue(name); document.body.append(probe);
        const value = getComputedStyle(probe).color.match(/\\d+/g).slice(0, 3).map(Number); probe.remove(); return value; };
      return { fill: rgb('--accent'), track: rgb('--line-strong') };`);
    // WebDriver draws an element's own picture black here: the window's, cut to the range's box.
    const box = await session.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return { left: Math.ceil(r.left), right: Math.floor(r.right), middle: Math.floor(r.top + r.height / 2) };`, [SONG_POSITION]);
    const picture = readPng(Buffer.from(await session.screenshot(), 'base64'));
    const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    const width = box.right - box.left;
    const row = Array.from({ length: width }, (_, i) => picture.pixel(box.left + i, box.middle));
    const filled = row.filter((pixel) => distance(pixel, colours.fill) < distance(pixel, colours.track) && distance(pixel, colours.fill) < 40).length;
    const empty = row.filter((pixel) => distance(pixel, colours.track) <= distance(pixel, colours.fill) && distance(pixel, colours.track) < 40).length;
    assert.ok(filled + empty >= width - 4, `the track's row is fill or track: ${filled} + ${empty} of ${width} px`);
    // Within two pixels of where the position stands.
    assert.ok(Math.abs(filled - share * width) <= 2, `${filled} of ${width} px filled for a position at ${(share * 100).toFixed(1)} %`);
  });
});

// This platform's words in the real window: a user walks the main screens (tracks, piano roll,
// chain, the track settings, the add-track, both path, the preview and the export dialogs, the
// save prompt, the note controls, the About notice and the phone page the app carries) and opens
// the File and Settings menus and every help tip on the way. No text the page renders there, nor
// any title, label or other announced text, may speak of another platform's keys, computer or
// paths; the page's shortcut labels read as the window menu's accelerators do, and pressing them
// as they read does what they name.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { clickButton, clickLabelled, closeTrackSettings, leadBadgeIs, openTrackSettings, pointer } from './clicks.mjs';
import { BINARY, pressKeys, saveArtefact, waitFor, withFreshApp } from './harness.mjs';
import { longestNote } from './rollNotes.mjs';
import { shows } from './sentences.mjs';

// Another platform's key glyphs and names, its computer, and its home and drive paths.
const FOREIGN = [/[⌘⇧⌥⌃]/, /\bmac(os)?\b/i, /\bcmd\b/i, /\bcommand\s*\+/i, /\bWindows\b/, /\/Users\//, /\b[A-Z]:\\/];

// In the page: every text node (hidden ones too: a panel shown later says them then), and
// every attribute a user reads as a tooltip or hears from assistive technology, under root.
const COLLECT = `
  const ATTRIBUTES = ['title', 'aria-label', 'aria-description', 'aria-valuetext', 'aria-keyshortcuts',
    'aria-roledescription', 'aria-placeholder', 'placeholder', 'alt'];
  window.__texts = (root) => {
    const texts = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentElement?.closest('script, style')) continue;
      const text = node.textContent.trim();
      if (text) texts.push(text);
    }
    for (const element of [root, ...root.querySelectorAll('*')]) {
      for (const name of ATTRIBUTES) {
        const value = element.getAttribute?.(name);
        if (value) texts.push(value);
      }
    }
    return texts;
  };`;

// In the page: opens each help tip shown now, one at a time, and answers the texts of each.
const OPEN_TIPS = `const done = arguments[arguments.length - 1];
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const settle = async (ready) => { for (let i = 0; i < 120 && !ready(); i += 1) await frame(); return ready(); };
  (async () => {
    const found = [];
    const tips = [...document.querySelectorAll('.tip-btn')].filter(
      (tip) => !tip.disabled && tip.getClientRects().length > 0 && !tip.closest('[inert]'));
    for (const tip of tips) {
      tip.click();
      const layer = () => document.getElementById(tip.getAttribute('aria-controls') ?? '');
      if (!(await settle(() => !!layer()))) throw new Error('the tip ' + tip.getAttribute('aria-label') + ' did not open');
      found.push(...window.__texts(layer()));
      tip.click();
      await settle(() => tip.getAttribute('aria-expanded') === 'false');
    }
    return { count: tips.length, texts: found };
  })().then(done, (error) => done({ error: String(error) }));`;

it('speaks of this computer and its Ctrl keys on every main screen, menu and tip', { timeout: 300000 }, async () => {
  const folder = join(process.env.TMPDIR ?? '/tmp', `words-${process.pid}`);
  execFileSync('mkdir', ['-p', folder]);
  const wav = join(folder, 'sung take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, '--seconds=4', '--seed=3']);
  await withFreshApp([`--automation-open-answer=${wav}`], async ({ session }) => {
    const seen = new Map(); // text → the first screen it was seen on
    let tipCount = 0;
    const look = async (screen, { tips = true } = {}) => {
      await session.execute(COLLECT);
      const texts = await session.execute('return [document.title, ...window.__texts(document.body)]');
      if (tips) {
        const opened = await session.executeAsync(OPEN_TIPS);
        assert.ok(!opened.error, opened.error);
        tipCount += opened.count;
        texts.push(...opened.texts);
      }
      for (const text of texts) if (!seen.has(text)) seen.set(text, screen);
    };
    const openMenu = async (label) => {
      await clickLabelled(session, label);
      await waitFor(session, `return !!document.querySelector('.toolbar-menu-content[aria-label=${JSON.stringify(label)}]')`);
    };
    const closeMenu = async (label) => {
      await clickLabelled(session, label);
      await waitFor(session, `return !document.querySelector('.toolbar-menu-content[aria-label=${JSON.stringify(label)}]')`);
    };
    const closeDialog = async (label) => {
      await clickLabelled(session, label);
      await waitFor(session, 'return !document.querySelector("dialog")');
    };

    // Before a recording: the three views, both menus, the About notice and the path dialog.
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await look('piano roll, empty');
    await openMenu('File');
    await look('File menu, empty', { tips: false });
    await closeMenu('File');
    await openMenu('Settings');
    await clickButton(session, 'About Pelmora');
    await look('Settings menu and About', { tips: false });
    await closeMenu('Settings');
    await clickButton(session, 'Tracks');
    await look('tracks, empty');
    await clickButton(session, 'By path…');
    await waitFor(session, 'return !!document.querySelector("dialog[open]")');
    await look('audio path dialog');
    await clickButton(session, 'Cancel');
    await waitFor(session, 'return !document.querySelector("dialog")');
    await clickButton(session, 'Chain');
    await look('chain, empty');
    await clickButton(session, 'Piano roll');
    await openMenu('File');
    await clickButton(session, 'Open by path…');
    await waitFor(session, 'return !!document.querySelector("dialog[open]")');
    await look('session path dialog');
    await clickButton(session, 'Cancel');
    await waitFor(session, 'return !document.querySelector("dialog")');

    // A recording: its preview, the lead's settings while it is analysed and corrected.
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await waitFor(session, 'return !!document.querySelector(".audio-preview .preview-facts")', 20000);
    await look('audio preview dialog');
    await clickButton(session, 'Import this WAV');
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 30000);
    await waitFor(session, leadBadgeIs('Current'), 60000);
    await look('lead vocal settings');
    await closeTrackSettings(session);
    await look('tracks, with a recording');
    await clickButton(session, '+ Add track');
    await waitFor(session, 'return !!document.querySelector("dialog.tracks-dialog[open]")');
    await look('add tracks dialog');
    await closeTrackSettings(session);

    // The piano roll with notes and a note's menu; the chain view.
    await clickButton(session, 'Piano roll');
    await waitFor(session, 'return document.querySelectorAll(".piano-plot .piano-note").length > 0', 10000);
    await look('piano roll, with notes');
    const note = await longestNote(session);
    await pointer(session, [
      { type: 'pointerMove', x: Math.round(note.x + note.width / 2), y: Math.round(note.y), origin: 'viewport' },
      { type: 'pointerDown', button: 2 },
      { type: 'pointerUp', button: 2 },
    ]);
    await waitFor(session, 'return !!document.querySelector(".note-popup")');
    await look('note controls');
    await clickLabelled(session, 'Close note controls');
    await waitFor(session, 'return !document.querySelector(".note-popup")');
    await clickButton(session, 'Chain');
    await look('chain, with a recording');

    // The File menu with a recording shows every shortcut; each reads as the window menu's
    // accelerator labels read, and is announced with the same keys.
    await openMenu('File');
    const items = await session.execute(`return [...document.querySelectorAll('.toolbar-menu-content .menu-item')]
      .filter((item) => item.querySelector('.menu-item-shortcut'))
      .map((item) => [item.querySelector('.menu-item-label').textContent,
        item.querySelector('.menu-item-shortcut').textContent, item.getAttribute('aria-keyshortcuts')])`);
    assert.deepEqual(items, [
      ['New project', 'Ctrl+N', 'Control+N'],
      ['Open session…', 'Ctrl+O', 'Control+O'],
      ['Save', 'Ctrl+S', 'Control+S'],
      ['Save as…', 'Shift+Ctrl+S', 'Shift+Control+S'],
      ['Export…', 'Ctrl+E', 'Control+E'],
    ]);
    await look('File menu, with a recording', { tips: false });
    saveArtefact('words-file-menu.png', Buffer.from(await session.screenshot(), 'base64'));
    await closeMenu('File');
    assert.deepEqual(
      await session.execute(`return [document.querySelector('[aria-label="Save"]:not(.menu-item)').title,
        document.querySelector('[aria-haspopup="dialog"]').title]`),
      ['Save (Ctrl+S)', 'Export (Ctrl+E)'],
    );

    // The keys as the labels name them, typed on the keyboard: Ctrl+E opens the export dialog,
    // Ctrl+N asks to save the unsaved take first.
    await pressKeys('ctrl+e');
    await waitFor(session, 'return !!document.querySelector("dialog.export-dialog[open]")');
    await look('export dialog');
    await closeDialog('Close export');
    await pressKeys('ctrl+n');
    await waitFor(session, 'return document.querySelector("dialog[open] h2")?.textContent === "Save your session first?"');
    await look('save prompt');
    await clickButton(session, 'Cancel');
    await waitFor(session, 'return !document.querySelector("dialog")');

    // The phone page the app carries, as it first shows.
    await session.call('POST', '/url', { url: 'pelmora://localhost/phone.html' });
    await waitFor(session, `return ${shows('body', 'Your vocal. Your notes.')}`, 20000);
    await look('phone page');

    assert.ok(tipCount >= 10, `the walk opened ${tipCount} help tips`);
    assert.ok(seen.size > 200, `the walk read ${seen.size} texts`);
    const foreign = [...seen].filter(([text]) => FOREIGN.some((word) => word.test(text)));
    assert.deepEqual(foreign, [], 'texts that name another platform, with the screen each was first seen on');
  });
});

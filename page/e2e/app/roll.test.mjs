// Editing notes in the real app: a sung WAV is imported, analysed and corrected by the real
// core; a note dragged up a semitone on the piano roll (WebDriver pointer actions placed from
// the plot's own geometry) is rendered by the automatic correction within 10 cents of its new
// target; undo brings the sung target back; S splits the note at the playhead and M rejoins it;
// its end grip shortens it, a length the frame stores once the core has fitted its timing.
// The note volume lane under the plot shares its time axis: each knob stands under its note.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { clickButton, clickLabelled, closeTrackSettings, importAndCorrect, leadBadgeIs, openTrackSettings, pointer } from './clicks.mjs';
import { BINARY, saveArtefact, until, waitFor, withFreshApp } from './harness.mjs';
import { dragNoteUp, longestNote, said, watchStatus } from './rollNotes.mjs';

const SUNG_SECONDS = 4;
const CENTS_TOLERANCE = 10;
const LANE_UNITS = 18;

/** The corrected layer's pitch of a note, read back from where the plot draws it. */
const correctedMidi = (session, id) =>
  session.execute(
    `const svg = document.querySelector('.piano-plot .pitch-lanes');
     const bar = svg.querySelector('.piano-note[data-note-id=' + JSON.stringify(arguments[0]) + '] .note-after');
     if (!bar) return null;
     const centre = Number(bar.getAttribute('y')) + Number(bar.getAttribute('height')) / 2;
     return Number(svg.dataset.pitchHigh) + 0.5 - centre / ${LANE_UNITS};`,
    [id],
  );

const click = (session, x, y) =>
  pointer(session, [
    { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]);

async function key(session, value) {
  await session.call('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
  });
  await session.call('DELETE', '/actions');
}

const badgeIs = (session, text, ms) => waitFor(session, leadBadgeIs(text), ms);
const noteExists = (session, id, ms = 10000) =>
  waitFor(session, `return !!document.querySelector('.piano-plot .piano-note[data-note-id=${JSON.stringify(id)}]')`, ms);

/** The box of a note's layer ("before", "target" …) in CSS pixels, or null. */
const layerBox = (session, id, layer) =>
  session.execute(
    `const bar = document.querySelector('.piano-plot .piano-note[data-note-id=' + JSON.stringify(arguments[0]) + '] .note-' + arguments[1]);
     if (!bar) return null;
     const r = bar.getBoundingClientRect();
     return { x: r.x, width: r.width };`,
    [id, layer],
  );

it('drags a note up a semitone, hears it rendered on target, undoes it, splits, rejoins and shortens it', { timeout: 300000 }, async () => {
  const folder = join(process.env.TMPDIR ?? '/tmp', `roll-${process.pid}`);
  execFileSync('mkdir', ['-p', folder]);
  const wav = join(folder, 'sung take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SUNG_SECONDS}`, '--seed=3']);
  await withFreshApp([`--automation-open-answer=${wav}`], async ({ session }) => {
    await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
    await clickButton(session, 'Import a vocal…');
    await clickButton(session, 'Open audio…');
    await clickButton(session, 'Import this WAV', 20000);
    await openTrackSettings(session, 'Lead vocal');
    await clickButton(session, 'Analyse', 30000);
    await badgeIs(session, 'Current', 60000);
    await closeTrackSettings(session);

    await clickButton(session, 'Piano roll');
    // The roll takes pointer gestures once the player is ready to seek.
    await waitFor(session, 'return !!document.querySelector(".piano-plot[data-seekable]")', 30000);
    const note = await longestNote(session);
    const before = await correctedMidi(session, note.id);
    assert.ok(before !== null, 'the longest note has a corrected layer');
    const target = Math.round(before) + 1;

    await watchStatus(session);
    await dragNoteUp(session, note);
    await waitFor(session, `return !!document.querySelector('.piano-note[data-note-id=${JSON.stringify(note.id)}] .note-target')`);
    // The frame auditions an edited note, so the status does not promise the full track.
    await said(session, /^Target [A-G]#?\d\.$/);

    // The automatic correction renders the new target; nobody clicks Apply. Until it has, the
    // corrected layer is the last render's, on the sung target.
    const onTarget = `const bar = document.querySelector('.piano-note[data-note-id=${JSON.stringify(note.id)}] .note-after');
      const svg = document.querySelector('.piano-plot .pitch-lanes');
      if (!bar) return false;
      const m = Number(svg.dataset.pitchHigh) + 0.5 - (Number(bar.getAttribute('y')) + Number(bar.getAttribute('height')) / 2) / ${LANE_UNITS};
      return Math.abs(m - ${target}) * 100 <= ${CENTS_TOLERANCE};`;
    await waitFor(session, onTarget, 90000);
    const after = await correctedMidi(session, note.id);
    assert.ok(Math.abs(after - target) * 100 <= CENTS_TOLERANCE, `rendered ${after} for target ${target}`);
    await waitFor(session, 'return !document.querySelector(".correction-indicator")', 60000);
    saveArtefact('roll-dragged.png', Buffer.from(await session.screenshot(), 'base64'));

    await clickLabelled(session, 'Undo edit');
    await waitFor(session, `return !document.querySelector('.piano-note[data-note-id=${JSON.stringify(note.id)}] .note-target')`);
    const back = `const bar = document.querySelector('.piano-note[data-note-id=${JSON.stringify(note.id)}] .note-after');
      const svg = document.querySelector('.piano-plot .pitch-lanes');
      if (!bar) return false;
      const m = Number(svg.dataset.pitchHigh) + 0.5 - (Number(bar.getAttribute('y')) + Number(bar.getAttribute('height')) / 2) / ${LANE_UNITS};
      return Math.abs(m - ${before}) * 100 <= ${CENTS_TOLERANCE};`;
    await waitFor(session, back, 90000);

    // A click selects the note and moves the playhead there; S splits it at the playhead.
    await click(session, note.x + note.width * 0.6, note.y);
    await waitFor(session, `return !!document.querySelector('.piano-note[data-note-id=${JSON.stringify(note.id)}][data-selected]')`);
    await key(session, 's');
    await noteExists(session, `${note.id}:b`);
    await noteExists(session, `${note.id}:a`);
    await said(session, /^Split into \d+a and \d+b at \d\d:\d\d\.\d{3}\. The full track updates when correction is applied\.$/);

    // Select the first part and M rejoins it with the second.
    await click(session, note.x + note.width * 0.25, note.y);
    await waitFor(session, `return !!document.querySelector('.piano-note[data-note-id=${JSON.stringify(`${note.id}:a`)}][data-selected]')`);
    await key(session, 'm');
    await noteExists(session, note.id);
    await said(session, /^Rejoined into \d+\. The full track updates when correction is applied\.$/);
    await waitFor(session, 'return !document.querySelector(".correction-indicator")', 60000);
    saveArtefact('roll-rejoined.png', Buffer.from(await session.screenshot(), 'base64'));

    // The rejoined note, selected, has its end grip pulled left by a quarter of the note. The
    // frame asks the core to fit the new length between the neighbours and stores the answer.
    const sung = await layerBox(session, note.id, 'before');
    await click(session, sung.x + sung.width * 0.5, note.y);
    const handle = `.note-outline[data-note-id=${JSON.stringify(note.id)}] .note-handle[data-handle="end"]`;
    await waitFor(session, `return !!document.querySelector(${JSON.stringify(handle)})`);
    const grip = await session.execute(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
      [handle],
    );
    const pull = Math.round(sung.width * 0.25);
    await pointer(session, [
      { type: 'pointerMove', x: Math.round(grip.x), y: Math.round(grip.y), origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', x: Math.round(grip.x) - 6, y: Math.round(grip.y), origin: 'viewport', duration: 50 },
      { type: 'pointerMove', x: Math.round(grip.x) - pull, y: Math.round(grip.y), origin: 'viewport', duration: 100 },
      { type: 'pointerUp', button: 0 },
    ]);
    await said(session, /^Note length changed\.$/);
    await waitFor(
      session,
      `const bar = document.querySelector('.piano-plot .piano-note[data-note-id=${JSON.stringify(note.id)}] .note-target');
       return !!bar && Math.abs(bar.getBoundingClientRect().width - ${sung.width - pull}) <= 3;`,
    );
    assert.equal(await session.execute('return document.querySelector(".toolbar-errors")?.textContent ?? null'), null, 'no refusal');
    await waitFor(session, 'return !document.querySelector(".correction-indicator")', 60000);
    saveArtefact('roll-shortened.png', Buffer.from(await session.screenshot(), 'base64'));
  });
});

// Each knob of the volume lane against its note in the plot: the note's drawn extent, cut to
// the plot's box, and the knob's centre; a note in view without a knob, or a knob off its note,
// is a miss. WebKit places boxes in 64ths of a pixel, so a knob on its note's first pixel
// may stand that much before the note's own box.
const KNOB_PLACES = `
  const plot = document.querySelector('.piano-plot').getBoundingClientRect();
  const knobs = new Map([...document.querySelectorAll('.note-volume-item')].map((item) => {
    const r = item.querySelector('.note-volume-knob').getBoundingClientRect();
    return [item.dataset.noteId, r.x + r.width / 2];
  }));
  const notes = [...document.querySelectorAll('.piano-plot .piano-note')].map((note) => {
    const r = note.getBoundingClientRect();
    return { id: note.dataset.noteId, left: Math.max(r.left, plot.left), right: Math.min(r.right, plot.right), width: r.width };
  }).filter((note) => note.right > note.left);
  const misses = notes
    .filter((note) => !knobs.has(note.id) || knobs.get(note.id) < note.left - 0.5 || knobs.get(note.id) > note.right)
    .map((note) => ({ ...note, knob: knobs.get(note.id) ?? null }));
  return { shown: notes.length, knobs: knobs.size, misses, widths: Object.fromEntries(notes.map((note) => [note.id, note.width])) };`;

it('stands each knob of the note volume lane under its note, at two zooms', { timeout: 300000 }, async () => {
  const folder = join(process.env.TMPDIR ?? '/tmp', `lane-${process.pid}`);
  execFileSync('mkdir', ['-p', folder]);
  const wav = join(folder, 'sung take.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, '--seconds=8', '--seed=3']);
  await withFreshApp([`--automation-open-answer=${wav}`], async ({ session }) => {
    await importAndCorrect(session);
    await clickButton(session, 'Piano roll');
    await waitFor(session, 'return !!document.querySelector(".piano-plot .piano-note") && !!document.querySelector(".note-volume-knob")', 30000);

    // Every knob in view at the whole song, then once the window is zoomed in twice (a note
    // drawn four times as wide as before).
    const aligned = async (what, before = null) => {
      const zoomed = (widths) => Object.entries(widths).some(([id, width]) => before?.[id] && width >= before[id] * 3.9);
      const places = await until(async () => {
        const found = await session.execute(KNOB_PLACES);
        return found.shown > 0 && (before === null || zoomed(found.widths)) && found.misses.length === 0 && found;
      }, `every knob under its note ${what}`).catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await session.execute(KNOB_PLACES))}`);
      });
      assert.equal(places.knobs, places.shown, `one knob for each note in view ${what}`);
      return places;
    };
    const whole = await aligned('at the whole song');
    saveArtefact('roll-volume-lane.png', Buffer.from(await session.screenshot(), 'base64'));
    await clickLabelled(session, 'Zoom time in');
    await clickLabelled(session, 'Zoom time in');
    await aligned('zoomed in', whole.widths);
    saveArtefact('roll-volume-lane-zoomed.png', Buffer.from(await session.screenshot(), 'base64'));
  });
});

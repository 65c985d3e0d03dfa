// Notes too narrow for an element of their own in the real app: a minute of fast runs is
// imported, analysed and corrected by the real core, and the roll shows the whole song, where
// the canvas paints most notes. Placed from the plot's own geometry (read while zoomed in),
// such a note is dragged a semitone up, Shift-clicked into the selection, double-clicked to
// centre its pitch and right-clicked for its controls, as a wide note is.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { clickButton, clickLabelled, importAndCorrect, pointer } from './clicks.mjs';
import { BINARY, saveArtefact, waitFor, withFreshApp } from './harness.mjs';
import { dragNoteUp, said, watchStatus } from './rollNotes.mjs';
import { shows } from './sentences.mjs';

const SONG_SECONDS = 60;
// Half a sung bar's height, in lanes.
const BAR_HALF_LANES = 4 / 18;

// In the page: each note shown as an element, its sung bar as song time and pitch, read back
// through the plot's mapping of the window it shows.
const NOTES_SHOWN = `
  const svg = document.querySelector('.piano-plot .pitch-lanes');
  const plot = document.querySelector('.piano-plot').getBoundingClientRect();
  const start = Number(svg.dataset.timeStart), span = Number(svg.dataset.timeSpan);
  const high = Number(svg.dataset.pitchHigh), lanes = high - Number(svg.dataset.pitchLow) + 1;
  return [...svg.querySelectorAll('.piano-note .note-before')].map((bar) => {
    const r = bar.getBoundingClientRect();
    return {
      id: bar.closest('.piano-note').dataset.noteId,
      from: start + ((r.left - plot.left) / plot.width) * span,
      to: start + ((r.right - plot.left) / plot.width) * span,
      midi: high + 0.5 - ((r.top + r.height / 2 - plot.top) / plot.height) * lanes,
    };
  });`;

// In the page: where a note's sung bar lies in the window now shown (its left edge, centre
// line and width, as \`longestNote\` answers), whether it has an element there, and the height
// of one lane.
const PLACE = `
  const [note] = arguments;
  const svg = document.querySelector('.piano-plot .pitch-lanes');
  const plot = document.querySelector('.piano-plot').getBoundingClientRect();
  const start = Number(svg.dataset.timeStart), span = Number(svg.dataset.timeSpan);
  const high = Number(svg.dataset.pitchHigh), lanes = high - Number(svg.dataset.pitchLow) + 1;
  return {
    id: note.id,
    x: plot.left + ((note.from - start) / span) * plot.width,
    y: Math.round(plot.top + ((high + 0.5 - note.midi) / lanes) * plot.height),
    width: ((note.to - note.from) / span) * plot.width,
    element: !!svg.querySelector('.piano-note[data-note-id=' + JSON.stringify(note.id) + ']'),
    lane: plot.height / lanes,
  };`;

const centre = (note) => ({ x: Math.round(note.x + note.width / 2), y: note.y });
const press = ({ x, y }, button = 0) => [
  { type: 'pointerMove', x, y, origin: 'viewport' },
  { type: 'pointerDown', button },
  { type: 'pointerUp', button },
];

async function shiftClick(session, { x, y }) {
  await session.call('POST', '/actions', {
    actions: [
      { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE008' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: '\uE008' }] },
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x, y, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause' }] },
    ],
  });
  await session.call('DELETE', '/actions');
}

const primary = (session) => session.execute(`return document.querySelector('.note-inspector select')?.value ?? null`);
// The decision the notes list shows for the one selected note.
const decision = (session) =>
  session.execute(`const pills = [...document.querySelectorAll('.note-inspector .note-list-item[aria-pressed="true"] .override-pill')];
    return pills.length === 1 ? pills[0].dataset.kind : null;`);
// The roll takes gestures again once the edit's render has landed.
const settled = (session) =>
  waitFor(session, 'return !!document.querySelector(".piano-plot[data-seekable]") && !document.querySelector(".correction-indicator")', 90000);

it('drags, Shift-clicks, double-clicks and right-clicks notes the canvas paints at the whole song', { timeout: 300000 }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'pelmora-narrow-'));
  const wav = join(folder, 'fast runs.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${wav}`, `--seconds=${SONG_SECONDS}`, '--seed=1', '--runs']);
  await withFreshApp([`--automation-open-answer=${wav}`], async ({ session }) => {
    await importAndCorrect(session);
    await clickButton(session, 'Piano roll');
    await settled(session);

    // The whole song: most notes have no element.
    const counts = await session.execute(
      `return [document.querySelectorAll('.piano-plot .piano-note').length, document.querySelector('.note-inspector select').options.length - 1]`,
    );
    assert.ok(counts[1] > 100 && counts[0] < counts[1] / 2, `${counts[0]} of ${counts[1]} notes are elements at the whole song`);

    // Zoomed in, the first notes are elements whose places the plot gives.
    for (let i = 0; i < 4; i += 1) await clickLabelled(session, 'Zoom time in');
    await waitFor(session, 'return document.querySelectorAll(".piano-plot .piano-note").length >= 8');
    const near = await session.execute(NOTES_SHOWN);
    await clickButton(session, 'Fit song');
    await waitFor(session, `return Number(document.querySelector('.piano-plot .pitch-lanes').dataset.timeSpan) > ${SONG_SECONDS - 1}`);

    const placed = [];
    for (const note of near) placed.push(await session.execute(PLACE, [note]));
    // A press takes the nearest note: the four whose centres lie farthest from any other
    // note's sung bar, away from the ends of what was read, whose neighbours are unknown.
    const clearance = (note) =>
      Math.min(
        ...placed
          .filter((other) => other.id !== note.id)
          .map((other) => {
            const { x, y } = centre(note);
            const dx = Math.max(0, other.x - x, x - (other.x + other.width));
            return Math.hypot(dx, Math.max(0, Math.abs(other.y - y) - other.lane * BAR_HALF_LANES));
          }),
      );
    const narrow = placed.slice(2, -2).filter((note) => !note.element && note.width < 8);
    const apart = narrow.map((note) => ({ ...note, clearance: clearance(note) })).sort((a, b) => b.clearance - a.clearance);
    assert.ok(apart.length >= 4 && apart[3].clearance >= 2, `four narrow notes apart from the others: ${JSON.stringify(apart)}`);
    const [dragged, added, centred, menu] = apart;
    await watchStatus(session);
    saveArtefact('narrow-notes-song.png', Buffer.from(await session.screenshot(), 'base64'));

    // Dragged up a lane, the note takes a target a semitone up.
    await dragNoteUp(session, dragged);
    await said(session, /^Target [A-G]#?\d\.$/);
    assert.equal(await primary(session), dragged.id);
    assert.equal(await decision(session), 'override', 'the dragged note has a target');
    await settled(session);

    // Shift-click adds another to the selection.
    await shiftClick(session, centre(added));
    await waitFor(session, `return ${shows('.note-inspector .inspector-section', '2 notes selected')}`);
    assert.equal(await primary(session), added.id);

    // A double-click centres the pitch, as on a wide note.
    await pointer(session, [...press(centre(centred)), ...press(centre(centred)).slice(1)]);
    await said(session, /^Pitch centred on [A-G]#?\d\.$/);
    assert.equal(await primary(session), centred.id);
    assert.equal(await decision(session), 'override', 'the double-clicked note has a target');
    await settled(session);

    // A right-click opens its controls.
    await pointer(session, press(centre(menu), 2));
    await waitFor(session, `return !!document.querySelector('[role="dialog"][aria-label$="Note controls"]')`);
    assert.equal(await primary(session), menu.id);
    saveArtefact('narrow-notes-popup.png', Buffer.from(await session.screenshot(), 'base64'));
  });
});

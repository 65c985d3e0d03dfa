// Notes on the piano roll as a user finds and moves them, placed from the plot's own geometry,
// and what the roll's live region says of them.
import { pointer } from './clicks.mjs';
import { waitFor } from './harness.mjs';

/** The longest note, its sung bar's box and the height of one lane, in CSS pixels. */
export const longestNote = (session) =>
  session.execute(`
    const svg = document.querySelector('.piano-plot .pitch-lanes');
    const plot = document.querySelector('.piano-plot').getBoundingClientRect();
    const lanes = Number(svg.dataset.pitchHigh) - Number(svg.dataset.pitchLow) + 1;
    const bars = [...svg.querySelectorAll('.piano-note .note-before')].map((bar) => {
      const r = bar.getBoundingClientRect();
      return { id: bar.closest('.piano-note').dataset.noteId, x: r.x, y: r.y + r.height / 2, width: r.width };
    });
    bars.sort((a, b) => b.width - a.width);
    return { ...bars[0], lane: plot.height / lanes };`);

/** Drags a note (as `longestNote` answers it) up one lane by mouse, past the drag threshold first. */
export function dragNoteUp(session, note) {
  const x = Math.round(note.x + note.width / 2);
  const y = Math.round(note.y);
  return pointer(session, [
    { type: 'pointerMove', x, y, origin: 'viewport' },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x, y: y - 8, origin: 'viewport', duration: 50 },
    { type: 'pointerMove', x, y: Math.round(y - note.lane), origin: 'viewport', duration: 100 },
    { type: 'pointerUp', button: 0 },
  ]);
}

// Every text the roll's live region says, kept as it is said: the region clears itself when
// the automatic render lands, which may be before a check reads it.
export const watchStatus = (session) =>
  session.execute(`window.__said = [];
    const region = document.querySelector('[data-roll-status]');
    new MutationObserver(() => region.textContent && window.__said.push(region.textContent))
      .observe(region, { subtree: true, childList: true, characterData: true });`);
export const said = (session, pattern) =>
  waitFor(session, `return window.__said.some((text) => new RegExp(${JSON.stringify(pattern.source)}).test(text))`);

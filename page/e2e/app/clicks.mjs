// User clicks through WebDriver, on elements found the way a user finds them.
import { waitFor } from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// In the page: marks the element about to be clicked, and notes whether a real click reaches it.
const WATCH_CLICK = `const target = arguments[0];
  if (!window.__clickWatch) {
    window.__clickWatch = { target: null, reached: false };
    addEventListener('click', (event) => {
      const watch = window.__clickWatch;
      if (event.isTrusted && watch.target?.contains(event.target)) watch.reached = true;
    }, true);
  }
  window.__clickWatch.target = target;
  window.__clickWatch.reached = false;`;

/**
 * Clicks the first element found by this WebDriver locator. WebKitWebDriver can answer a click
 * with an "unknown error" that carries no message; the page then says whether the click reached
 * the element, and only a click that never arrived is made again, so a toggle never flips twice.
 */
export async function click(session, using, value) {
  const element = await session.call('POST', '/element', { using, value });
  await session.execute(WATCH_CLICK, [element]);
  try {
    await session.call('POST', `/element/${element[ELEMENT]}/click`, {});
  } catch (error) {
    if (error.webdriver?.error !== 'unknown error' || error.webdriver?.message) throw error;
    if (await session.execute('return window.__clickWatch?.reached === true')) return;
    await session.call('POST', `/element/${element[ELEMENT]}/click`, {});
  }
}

/**
 * Waits for the enabled button with exactly this text, then clicks it. A button that the page
 * replaces between the wait and the click (a re-render) is waited for once more.
 */
export async function clickButton(session, text, ms = 10000) {
  const xpath = `//button[normalize-space(.)=${JSON.stringify(text)} and not(@disabled)]`;
  const shown = `return !!document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`;
  await waitFor(session, shown, ms);
  try {
    await click(session, 'xpath', xpath);
  } catch (error) {
    if (!['no such element', 'stale element reference'].includes(error.webdriver?.error)) throw error;
    await waitFor(session, shown, ms);
    await click(session, 'xpath', xpath);
  }
}

/** Replaces the text of the field with this selector as typed keys. */
export async function typeInto(session, selector, text) {
  const element = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${element[ELEMENT]}/clear`, {});
  await session.call('POST', `/element/${element[ELEMENT]}/value`, { text });
}

/** Clicks the element with this accessible label (icon-only buttons have no text). */
export function clickLabelled(session, label) {
  return click(session, 'css selector', `[aria-label=${JSON.stringify(label)}]`);
}

/** One mouse gesture of WebDriver pointer actions, the button released at the end whatever the steps leave. */
export async function pointer(session, steps) {
  await session.call('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }],
  });
  await session.call('DELETE', '/actions');
}

/**
 * Waits until the reveal this script expression finds is open at its content's full height: a
 * click while it still grows lands on a moving target, which WebKit refuses as not interactable.
 */
export const revealOpened = (session, reveal) =>
  waitFor(
    session,
    `const reveal = ${reveal};
     return reveal.dataset.open === 'true' && reveal.getAnimations().length === 0
       && Math.abs(reveal.getBoundingClientRect().height - reveal.firstElementChild.scrollHeight) < 1;`,
  );

/** A user's first step: the file the open dialog answers is previewed and imported as the lead. */
export async function importLead(session) {
  await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
  await clickButton(session, 'Import a vocal…');
  await clickButton(session, 'Open audio…');
  await clickButton(session, 'Import this WAV', 20000);
  await waitFor(session, LEAD_LOADED, 20000);
}

/** The lead imported, then analysed and corrected until its render is current. */
export async function importAndCorrect(session) {
  await importLead(session);
  await openTrackSettings(session, 'Lead vocal');
  await clickButton(session, 'Analyse', 30000);
  await waitFor(session, leadBadgeIs('Current'), 60000);
  await closeTrackSettings(session);
}

/** Script text: whether the lead's row on the tracks page shows this render badge. */
export const leadBadgeIs = (text) =>
  `return document.querySelector('.tracks-row[data-track-id="vocal"] .tracks-head .chip')?.textContent === ${JSON.stringify(text)}`;

/** Script text: whether the lead's row has its recording (its head then shows the file's name). */
export const LEAD_LOADED = `return !!document.querySelector('.tracks-row[data-track-id="vocal"] .tracks-select')`;

/** Opens a track's settings dialog with its row's settings button, once the row offers it,
 * and waits for the dialog's own opening animation (what it holds may animate for good). */
export async function openTrackSettings(session, label) {
  const selector = `.tracks-head-mix [aria-label=${JSON.stringify(`${label} settings`)}]`;
  await waitFor(session, `return !!document.querySelector(${JSON.stringify(selector)})`, 20000);
  await click(session, 'css selector', selector);
  await waitFor(session, `const dialog = document.querySelector('dialog.tracks-dialog[open] h2[id]')?.parentElement;
    return !!dialog && dialog.getAnimations().length === 0`);
}

export async function closeTrackSettings(session) {
  await clickButton(session, 'Close track controls');
  // The closing fade leaves an open copy for a moment, and the page's keys (Ctrl+S among
  // them) stand aside while any dialog is open: wait until it has gone.
  await waitFor(session, `return !document.querySelector('dialog.tracks-dialog')`);
}

// A saved session must open again, and the core refuses a manifest above its size limit. Every
// undo step holds a whole settings record, so a long history alone can pass that limit: before
// a save the oldest steps go, from whichever vocal's history is largest, until what the page
// can measure of the manifest fits with a margin. The current settings always stay.
import type { CanonicalJson } from './canonicalJson';
import type { SessionHistory, VocalSettings } from './session';
import type { SessionUi } from './sessionUi';
import { MAX_HISTORY } from './sessionManifest';

/** The core's limit on a session's manifest. */
export const MANIFEST_LIMIT_BYTES = 134_217_728;
/** Room left for what the core adds and for its number notation, which may be longer. */
export const MANIFEST_MARGIN_BYTES = 16 * 1024 * 1024;

export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff) i++; // a pair: 4 bytes for 2 units
    if (code >= 0x80) bytes += code >= 0x800 ? 2 : 1;
  }
  return bytes;
}

interface Trimmed {
  history: SessionHistory;
  past: number;
  future: number;
  sizes: { past: number[]; future: number[] };
  bytes: number;
}

function trimmable(history: SessionHistory, write: CanonicalJson): Trimmed {
  const size = (settings: VocalSettings) => utf8Length(write(settings) ?? '') + 1;
  const sizes = { past: history.past.map(size), future: history.future.map(size) };
  const sum = (list: number[]) => list.reduce((a, b) => a + b, 0);
  return { history, past: 0, future: 0, sizes, bytes: sum(sizes.past) + sum(sizes.future) };
}

/** Drops the oldest step: the first of the past, or, with no past left, the last redo step. */
function dropOldest(vocal: Trimmed): number {
  const { past, future } = vocal.history;
  const size = vocal.past < past.length ? vocal.sizes.past[vocal.past++] : vocal.sizes.future[future.length - 1 - vocal.future++];
  vocal.bytes -= size;
  return size;
}

const steps = (vocal: Trimmed) => vocal.history.past.length - vocal.past + vocal.history.future.length - vocal.future;

function result(vocal: Trimmed): SessionHistory {
  if (vocal.past === 0 && vocal.future === 0) return vocal.history;
  const { past, future } = vocal.history;
  return { past: past.slice(vocal.past), future: future.slice(0, future.length - vocal.future), lastGroup: vocal.history.lastGroup };
}

/**
 * The session with its histories cut to fit `budget` bytes (with the other manifest records of
 * `recordBytes`) and to the step count a file may hold; the very same object when all fits.
 */
export function fitHistories(
  ui: SessionUi,
  recordBytes: number,
  write: CanonicalJson,
  budget = MANIFEST_LIMIT_BYTES - MANIFEST_MARGIN_BYTES,
): SessionUi {
  const vocals = [ui.history, ...(ui.vocals ?? []).map((entry) => entry.history)].map((history) => trimmable(history, write));
  let excess = recordBytes + utf8Length(write(ui) ?? '') - budget;
  for (const vocal of vocals) while (steps(vocal) > MAX_HISTORY) excess -= dropOldest(vocal);
  while (excess > 0) {
    let largest: Trimmed | null = null;
    for (const vocal of vocals) if (steps(vocal) > 0 && (largest === null || vocal.bytes > largest.bytes)) largest = vocal;
    if (largest === null) break;
    excess -= dropOldest(largest);
  }
  const [lead, ...singers] = vocals.map(result);
  if (lead === ui.history && singers.every((history, i) => history === ui.vocals![i].history)) return ui;
  const fitted: SessionUi = { ...ui, history: lead };
  if (ui.vocals) fitted.vocals = ui.vocals.map((entry, i) => (singers[i] === entry.history ? entry : { ...entry, history: singers[i] }));
  return fitted;
}

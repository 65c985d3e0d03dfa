// Whether the session on screen differs from its file. A fingerprint stands for the sorted-key
// JSON of [ui, lead asset id, lead analysis id, lead render id, singer references], kept as the
// texts of its members and of each undo step rather than as one text: equal members written by
// one memoising serialiser are the same string, so neither a playhead move nor an edit copies or
// compares a history of many megabytes.
import { useMemo } from 'react';
import { canonicalJson, type CanonicalJson } from '../domain/canonicalJson';
import type { SessionHistory } from '../domain/session';
import { sessionUiWriter, type LeadIds, type SessionUi, type SessionUiInputs, type VocalReference } from '../domain/sessionUi';

/**
 * Keys and member texts in sorted-key order, so two fingerprints are equal exactly when the
 * JSON texts they stand for are. An undo history is the list of its steps' texts, shared while
 * the history is the same object.
 */
export type Fingerprint = readonly (string | readonly string[])[];

export interface FingerprintSource {
  ui: SessionUi;
  lead: LeadIds;
  singers: readonly VocalReference[];
}

export interface Fingerprints {
  session: Fingerprint;
  autosave: Fingerprint;
}

type Print = (source: FingerprintSource) => Fingerprints;

/** Both fingerprints of a session, written by one memoising serialiser. */
export function fingerprinter(write: CanonicalJson): Print {
  const histories = new WeakMap<SessionHistory, readonly string[]>();
  const text = (value: unknown) => write(value) ?? 'null';
  const historyTexts = (history: SessionHistory): readonly string[] => {
    let texts = histories.get(history);
    if (texts === undefined) {
      texts = ['past', ...history.past.map(text), 'future', ...history.future.map(text), text(history.lastGroup)];
      histories.set(history, texts);
    }
    return texts;
  };
  const members = (record: object, parts: (string | readonly string[])[], replaced?: [string, unknown]) => {
    for (const key of Object.keys(record).sort()) {
      const value = replaced && key === replaced[0] ? replaced[1] : (record as Record<string, unknown>)[key];
      if (value === undefined) continue;
      parts.push(key);
      if (key === 'history') parts.push(historyTexts(value as SessionHistory));
      else if (key === 'vocals' && Array.isArray(value)) for (const entry of value) members(entry, parts);
      else parts.push(text(value));
    }
    return parts;
  };
  const fingerprintOf = ({ ui, lead, singers }: FingerprintSource, review: unknown): Fingerprint =>
    [...members(ui, [], ['review', review]), JSON.stringify(lead), text(singers)];
  return (source) => ({
    session: fingerprintOf(source, source.ui.review),
    autosave: fingerprintOf(source, { ...source.ui.review, playing: false, positionSeconds: 0 }),
  });
}

const sameTexts = (a: readonly string[], b: readonly string[]) =>
  a === b || (a.length === b.length && a.every((text, i) => text === b[i]));

export function sameFingerprint(a: Fingerprint | null, b: Fingerprint | null): boolean {
  if (a === null || b === null || a.length !== b.length) return false;
  return a.every((part, i) => {
    const other = b[i];
    if (typeof part === 'string' || typeof other === 'string') return part === other;
    return sameTexts(part, other);
  });
}

/** Unsaved changes: a recording is loaded and differs from the last save or open (none yet counts). */
export function hasUnsavedChanges(loaded: boolean, fingerprint: Fingerprint, baseline: Fingerprint | null): boolean {
  return loaded && !sameFingerprint(fingerprint, baseline);
}

export interface SessionWriter {
  /** The `SessionUi` of the frame's state. */
  ui: (inputs: SessionUiInputs) => SessionUi;
  /** The memoising serialiser behind the fingerprints. */
  write: CanonicalJson;
  print: Print;
}

/** The frame's writers, made once per frame so that what they wrote stays remembered. */
export function useSessionWriter(): SessionWriter {
  return useMemo(() => {
    const write = canonicalJson();
    return { ui: sessionUiWriter(), write, print: fingerprinter(write) };
  }, []);
}

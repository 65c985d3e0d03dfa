// Whether the session on screen differs from its file. A fingerprint is the sorted-key JSON of
// [ui, lead asset id, lead analysis id, lead render id, singer references], kept as the texts of
// its members rather than one joined text: equal members written by one memoising serialiser
// are the same string, so a comparison after a playhead move touches a few short texts instead
// of a history of many megabytes.
import { useMemo } from 'react';
import { canonicalJson, type CanonicalJson } from '../domain/canonicalJson';
import { sessionUiWriter, type LeadIds, type SessionUi, type SessionUiInputs, type VocalReference } from '../domain/sessionUi';

/** The member texts of a fingerprint, in a fixed order; joined they give its JSON text. */
export type Fingerprint = readonly string[];

export interface FingerprintSource {
  ui: SessionUi;
  lead: LeadIds;
  singers: readonly VocalReference[];
}

export interface Fingerprints {
  session: Fingerprint;
  autosave: Fingerprint;
}

function uiMembers(write: CanonicalJson, ui: SessionUi, review: unknown): string[] {
  const texts: string[] = [];
  for (const key of Object.keys(ui).sort()) {
    const value = key === 'review' ? review : ui[key as keyof SessionUi];
    if (key === 'vocals' && Array.isArray(value)) {
      // One text per singer, so that an edit of one singer rewrites that singer only.
      texts.push('vocals', ...value.map((entry) => write(entry) ?? 'null'));
    } else {
      const text = write(value);
      if (text !== undefined) texts.push(key, text);
    }
  }
  return texts;
}

function fingerprintOf(write: CanonicalJson, { ui, lead, singers }: FingerprintSource, review: unknown): Fingerprint {
  return [...uiMembers(write, ui, review), JSON.stringify(lead), write(singers) ?? 'null'];
}

/** Both fingerprints of one session, written by the given serialiser. */
export function fingerprints(write: CanonicalJson, source: FingerprintSource): Fingerprints {
  const review = source.ui.review;
  return {
    session: fingerprintOf(write, source, review),
    autosave: fingerprintOf(write, source, { ...review, playing: false, positionSeconds: 0 }),
  };
}

export function sameFingerprint(a: Fingerprint | null, b: Fingerprint | null): boolean {
  if (a === null || b === null) return false;
  return a.length === b.length && a.every((text, i) => text === b[i]);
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
  print: (source: FingerprintSource) => Fingerprints;
}

/** The frame's writers, made once per frame so that what they wrote stays remembered. */
export function useSessionWriter(): SessionWriter {
  return useMemo(() => {
    const write = canonicalJson();
    return { ui: sessionUiWriter(), write, print: (source: FingerprintSource) => fingerprints(write, source) };
  }, []);
}

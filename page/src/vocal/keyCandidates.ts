// Which keys the key panel offers and how sure it says it is: ranked from the instrumental when
// one is loaded, else from the sung notes.
import type { KeyCandidate, MusicalKey, PitchClass, Scale } from '../domain/audio';
import type { AnalysisView } from '../domain/sessionView';
import type { BackingKeyResult } from '../analysis/backingKey';

export type DetectionStatus = 'idle' | 'detecting' | 'done' | 'error';

/** The instrumental's key detection as the key panel sees it. */
export interface BackingKey {
  status: DetectionStatus;
  result: BackingKeyResult | null;
  detect: () => void;
}

export interface KeyRanking {
  candidates: readonly KeyCandidate[];
  fromInstrumental: boolean;
  /** A clear leader whose clues conflict: named as favoured rather than detected. */
  favoured: boolean;
  ambiguous: boolean;
}

/** Sung-note rankings closer than this at the top are a toss-up. */
export const CLOSE_LEAD = 0.15;
/** A lone sung-note candidate below this fit is not trusted. */
export const LONE_CANDIDATE_FIT = 0.5;

export function keyLabel(key: MusicalKey): string {
  return `${key.tonic} ${key.scale}`;
}

export function rankKeys(view: AnalysisView, backingKey: BackingKey | undefined): KeyRanking {
  if (backingKey) {
    const result = backingKey.result;
    const favoured = Boolean(result?.clearLead && result.evidence?.conflict);
    return {
      candidates: result?.candidates ?? [],
      fromInstrumental: true,
      favoured,
      ambiguous: result !== null && !favoured && !result.reliable,
    };
  }
  const candidates = view.kind === 'ready' ? view.analysis.keyCandidates : [];
  const [top, second] = candidates;
  const ambiguous =
    top !== undefined &&
    (second !== undefined ? top.confidence - second.confidence < CLOSE_LEAD : top.confidence < LONE_CANDIDATE_FIT);
  return { candidates, fromInstrumental: false, favoured: false, ambiguous };
}

export type KeySummary =
  | { kind: 'detecting'; text: string }
  | { kind: 'favoured'; text: string }
  | { kind: 'detected'; text: string; chip: 'Ambiguous' | 'Likely' }
  | { kind: 'none'; text: string };

export function keySummary(view: AnalysisView, backingKey: BackingKey | undefined, ranking: KeyRanking): KeySummary {
  if (view.kind === 'busy' || backingKey?.status === 'detecting') return { kind: 'detecting', text: 'Detecting the key…' };
  const top = ranking.candidates[0];
  if (view.kind === 'ready' && top) {
    const label = keyLabel(top.key);
    if (ranking.favoured) return { kind: 'favoured', text: `${label} favoured` };
    return { kind: 'detected', text: `Detected ${label}`, chip: ranking.ambiguous ? 'Ambiguous' : 'Likely' };
  }
  return { kind: 'none', text: 'Key detection' };
}

export interface KeyNote {
  kind: 'status' | 'alert' | 'text';
  text: string;
  title?: string;
}

/** The notes under the key fields, in the order they are shown. */
export function keyNotes(view: AnalysisView, backingKey: BackingKey | undefined): KeyNote[] {
  const notes: KeyNote[] = [];
  const result = backingKey?.result;
  if (backingKey?.status === 'detecting') notes.push({ kind: 'status', text: 'Listening to the instrumental’s harmony…' });
  if (backingKey?.status === 'error') notes.push({ kind: 'alert', text: 'Could not analyse the instrumental. Try Detect key again.' });
  if (result && result.sections.length > 0) {
    const count = result.sections.length;
    notes.push({ kind: 'text', text: `${Math.round(result.agreement * count)}/${count} sections favour the leading key.` });
  }
  if (result?.evidence?.conflict) {
    notes.push({
      kind: 'text',
      text: `Some conflicting evidence: note patterns favour ${result.evidence.noteKey}; chords favour ${result.evidence.chordKey}.`,
    });
  }
  if (view.kind === 'empty') {
    notes.push({ kind: 'text', text: view.reason === 'no-recording' ? 'Key candidates appear after analysis.' : 'Analyse to rank likely keys.' });
  } else if (view.kind === 'busy') notes.push({ kind: 'status', text: 'Ranking possible keys…' });
  else if (view.kind === 'error') notes.push({ kind: 'alert', title: view.title, text: view.detail });
  return notes;
}

/** A tonic chosen with no key set starts in major; a set key keeps its scale. */
export function withTonic(current: MusicalKey | null | undefined, tonic: PitchClass | null): MusicalKey | null {
  return tonic === null ? null : { tonic, scale: current?.scale ?? 'major' };
}

export function withScale(current: MusicalKey | null | undefined, scale: Scale | null): MusicalKey | null {
  return scale === null || !current ? null : { tonic: current.tonic, scale };
}

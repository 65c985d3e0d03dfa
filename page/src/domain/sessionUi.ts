// The page's own part of a session file: the lead's settings, history, kept render settings and
// review, the piano view, the live mix and the further singers. The core stores it as sent and
// hands it back unread, so this module alone decides what it holds.
import { defaultMixEffects } from '../audio/mixEffectSettings';
import type { PianoView } from '../roll/viewGeometry';
import { singerSaveRecord, type SingerRefs, type SingerSaveRecord, type SingerTrack } from '../vocal/singerTrack';
import type { MixState } from './mixState';
import { currentAudio, currentRender, type ReviewLoop, type SessionHistory, type SessionState, type VocalSettings } from './session';

/** A piano view as a session file may hold it: older files lack the newer members. */
export type SavedPianoView = Pick<PianoView, 'time' | 'pitch' | 'original' | 'corrected'> &
  Partial<Omit<PianoView, 'time' | 'pitch' | 'original' | 'corrected'>> & { beatsPerBar?: number };

export const NEW_PIANO_VIEW: SavedPianoView = Object.freeze({ time: null, pitch: null, original: true, corrected: true });

export interface SessionReview {
  source: 'original' | 'corrected';
  playing: boolean;
  positionSeconds: number;
  loop: ReviewLoop | null;
}

/** The mix as a file holds it: the live mix without its audio and comparison switches. */
export type SavedMix = Omit<MixState, 'backing' | 'chainBypassed'> & {
  /** A session from before plugin chains: its one vocal plugin. */
  vst3?: { bypass: boolean; state: string };
};

/** A singer as the file holds it: its save record, with a piano view even before the editor reported one. */
export type SingerEntry = Omit<SingerSaveRecord, 'piano'> & { piano: SavedPianoView };

export interface SessionUi {
  settings: VocalSettings;
  history: SessionHistory;
  renderSettings: VocalSettings | null;
  review: SessionReview;
  piano: SavedPianoView;
  mix: SavedMix;
  vocals?: SingerEntry[];
}

/** What the core holds of one vocal, named in a save and in the fingerprints. */
export type VocalReference = SingerRefs;

/** The lead's asset, analysis and render ids, each null without one. */
export type LeadIds = readonly [assetId: string | null, analysisId: string | null, renderId: string | null];

export const METRONOME_LEVEL = 0.4;

function analysisIdOf(state: SessionState): string | null {
  return state.analysis.kind === 'ready' ? state.analysis.analysis.analysisId : null;
}

export function leadIds(lead: SessionState): LeadIds {
  return [currentAudio(lead)?.assetId ?? null, analysisIdOf(lead), currentRender(lead)?.render.renderId ?? null];
}

function savedMix(mix: MixState): SavedMix {
  const { backing: _backing, chainBypassed: _bypassed, ...kept } = mix;
  return {
    ...kept,
    vocalMuted: mix.vocalMuted ?? false,
    vocalSolo: mix.vocalSolo ?? false,
    backingMuted: mix.backingMuted ?? false,
    backingSolo: mix.backingSolo ?? false,
    metronome: mix.metronome ?? false,
    metronomeLevel: mix.metronomeLevel ?? METRONOME_LEVEL,
    effects: mix.effects ?? defaultMixEffects,
  };
}

function singerEntry(track: SingerTrack): SingerEntry {
  return { ...singerSaveRecord(track), piano: track.piano ?? NEW_PIANO_VIEW };
}

export interface SessionUiInputs {
  lead: SessionState;
  piano: SavedPianoView | null;
  mix: MixState;
  singers: readonly SingerTrack[];
  /** The pending seek when one waits, else the playback position. */
  positionSeconds: number;
}

/**
 * Writes the `SessionUi` of the frame's state. The writer keeps what it derived from each
 * unchanged mix and track, so an unchanged part of the session stays the same object from
 * one call to the next and a memoising serialiser writes it once.
 */
export function sessionUiWriter(): (inputs: SessionUiInputs) => SessionUi {
  const mixes = new WeakMap<MixState, SavedMix>();
  const entries = new WeakMap<SingerTrack, SingerEntry>();
  let lastEntries: SingerEntry[] = [];
  const remembered = <K extends object, V>(memory: WeakMap<K, V>, key: K, make: (key: K) => V): V => {
    let value = memory.get(key);
    if (value === undefined) {
      value = make(key);
      memory.set(key, value);
    }
    return value;
  };
  return ({ lead, piano, mix, singers, positionSeconds }) => {
    const ui: SessionUi = {
      settings: lead.settings,
      history: lead.history,
      renderSettings: currentRender(lead)?.settings ?? null,
      review: { ...lead.review, playing: false, positionSeconds },
      piano: piano ?? NEW_PIANO_VIEW,
      mix: remembered(mixes, mix, savedMix),
    };
    if (singers.length > 0) {
      const next = singers.map((track) => remembered(entries, track, singerEntry));
      const same = next.length === lastEntries.length && next.every((entry, i) => entry === lastEntries[i]);
      if (!same) lastEntries = next;
      ui.vocals = lastEntries;
    }
    return ui;
  };
}

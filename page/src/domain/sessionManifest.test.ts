import { describe, expect, it } from 'vitest';
import { chain as plainChain } from '../testing/chains';
import { ALL_FEATURES, analysisOf, leadState, manifestOf, recording, renderOf } from '../testing/sessions';
import { INVALID_SESSION, isLegacyPluginSlot, restoreSessionState, validateSessionManifest } from './sessionManifest';

type Loose = Record<string, any>;
const lead = leadState(recording(60), 4);
const settings = lead.settings as Loose;

/** A file of the lead, changed by `change` (which may edit it in place: it is a fresh copy). */
function file(change: (manifest: Loose) => void = () => undefined): Loose {
  const manifest = manifestOf(lead);
  change(manifest);
  return manifest;
}

function singer(id: string, duration = 30, offsetSeconds = 0): { vocal: Loose; entry: Loose } {
  const audio = recording(duration, `asset-${id}`, `${id}.wav`);
  return {
    vocal: JSON.parse(JSON.stringify({ id, audio, analysis: analysisOf(audio, 2, `analysis-${id}`), render: null })),
    entry: {
      id,
      name: 'Alto',
      levelDb: 0,
      pan: 0,
      mute: false,
      solo: false,
      offsetSeconds,
      piano: { time: null, pitch: null, original: true, corrected: true },
      settings,
      history: { past: [], future: [], lastGroup: null },
      renderSettings: null,
    },
  };
}

function withSingers(manifest: Loose, ...singers: { vocal: Loose; entry: Loose }[]) {
  manifest.vocals = singers.map((s) => s.vocal);
  manifest.ui.vocals = singers.map((s) => s.entry);
}

const past = (count: number, extra: Loose = {}) => Array.from({ length: count }, () => ({ ...settings, ...extra }));
const vibrato = (noteId: string, reduction: number) => ({ noteId, reduction, limitCents: null });
// Note n1 runs from 0.5 s to 0.9 s: 0.4 s long.
const lengthOf = (factor: number) => (m: Loose) => void (m.ui.settings.noteLengths = [{ noteId: 'n1', durationSeconds: 0.4 * factor }]);

describe('the session manifest check', () => {
  it.each<[string, (m: Loose) => void]>([
    ['a file as this page writes it', () => undefined],
    ['a lead of exactly 600 s', (m) => void (m.audio.durationSeconds = 600)],
    ['15 singers', (m) => withSingers(m, ...Array.from({ length: 15 }, (_, i) => singer(`singer-${i}`)))],
    ['6,000 past and 4,000 future steps', (m) => void (m.ui.history = { past: past(6000), future: past(4000), lastGroup: null })],
    ['a length of exactly half the note', lengthOf(0.5)],
    ['a length of exactly double the note', lengthOf(2)],
    ['a review after the lead but before an offset singer ends', (m) => {
      withSingers(m, singer('singer-a', 30, 50));
      m.ui.review.positionSeconds = 75;
    }],
    ['a piano view showing the whole recording', (m) => void (m.ui.piano.time = null)],
    ['a vocal chain keyed by a singer', (m) => {
      withSingers(m, singer('singer-a'));
      m.ui.mix.vocalChains = { 'singer-a': plainChain() };
    }],
    ['the same vibrato entry twice in a past step', (m) => void (m.ui.history.past = past(1, { noteVibrato: [vibrato('n1', 0.5), vibrato('n1', 0.5)] }))],
    ['an older file with a single plugin', (m) => void (m.ui.mix.vst3 = { bypass: false, state: JSON.stringify({ classId: 'c', component: '', controller: '' }) })],
  ])('opens %s', (_name, change) => {
    expect(() => validateSessionManifest(file(change))).not.toThrow();
  });

  it.each<[string, (m: Loose) => void]>([
    ['version 2', (m) => void (m.version = 2)],
    ['a lead of 600.5 s', (m) => void (m.audio.durationSeconds = 600.5)],
    ['16 singers', (m) => withSingers(m, ...Array.from({ length: 16 }, (_, i) => singer(`singer-${i}`)))],
    ['singers in another order than their audio', (m) => {
      const [a, b] = [singer('singer-a'), singer('singer-b')];
      withSingers(m, a, b);
      m.vocals.reverse();
    }],
    ['a singer called "lead"', (m) => withSingers(m, singer('lead'))],
    ['a singer named with three spaces', (m) => {
      const s = singer('singer-a');
      s.entry.name = '   ';
      withSingers(m, s);
    }],
    ['a singer whose own settings break a rule', (m) => {
      const s = singer('singer-a');
      s.entry.settings = { ...settings, correctionAmount: 2 };
      withSingers(m, s);
    }],
    ['render settings without a render', (m) => void delete m.render],
    ['missing render settings (not null) without a render', (m) => {
      delete m.render;
      delete m.ui.renderSettings;
    }],
    ['6,000 past and 4,001 future steps', (m) => void (m.ui.history = { past: past(6000), future: past(4001), lastGroup: null })],
    ['two different vibrato entries for one note', (m) => void (m.ui.history.past = past(1, { noteVibrato: [vibrato('n1', 0.5), vibrato('n1', 0.6)] }))],
    ['a missing keyOverride', (m) => void delete m.ui.settings.keyOverride],
    ['a length of 0.49 times the note', lengthOf(0.49)],
    ['double a length beyond the recording\u2019s end', (m) => {
      m.audio.durationSeconds = 0.7;
      m.analysis.frames = m.analysis.frames.filter((f: Loose) => f.timeSeconds <= 0.7);
      m.ui.renderSettings = m.ui.settings;
      m.ui.review.positionSeconds = 0;
      m.ui.settings.noteLengths = [{ noteId: 'n1', durationSeconds: 0.8 }];
    }],
    ['a piano view without time', (m) => void delete m.ui.piano.time],
    ['a vocal chain keyed by no singer', (m) => void (m.ui.mix.vocalChains = { 'singer-x': plainChain() })],
    ['a split of a note that is gone', (m) => void (m.ui.settings.noteSplits = [{ noteId: 'n9', atSeconds: 1 }])],
    ['a merge of notes that are not neighbours', (m) => void (m.ui.settings.noteMerges = [{ noteIds: ['n1', 'n3'] }])],
    ['a review past the song', (m) => void (m.ui.review.positionSeconds = 61)],
    ['a loop that ends before it starts', (m) => void (m.ui.review.loop = { startSeconds: 4, endSeconds: 3 })],
    ['a gain for an unknown note', (m) => void (m.ui.settings.noteGain = [{ noteId: 'n9', gainDb: 1 }])],
    ['a malformed single-plugin state', (m) => void (m.ui.mix.vst3 = { bypass: false, state: '{not json' })],
    ['a render envelope of version 3', (m) => void (m.render.noteGainEnvelopeVersion = 3)],
    ['a mix without its instrumental name', (m) => void delete m.ui.mix.backingName],
    ['no ui at all', (m) => void delete m.ui],
  ])('refuses %s', (_name, change) => {
    expect(() => validateSessionManifest(file(change))).toThrow(INVALID_SESSION);
  });

  it('keeps a repeated vibrato entry once and leaves untouched records as they were', () => {
    const untouched = { ...settings, noteVibrato: [vibrato('n1', 0.5), vibrato('n2', 0.5)] };
    const ui = validateSessionManifest(
      file((m) => void (m.ui.history = { past: [{ ...settings, noteVibrato: [vibrato('n1', 0.5), vibrato('n1', 0.5)] }, untouched], future: [], lastGroup: 'amount' })),
    );
    expect(ui.history.past[0].noteVibrato).toEqual([vibrato('n1', 0.5)]);
    expect(ui.history.past[1]).toEqual(untouched);
    expect(ui.history.lastGroup).toBeNull();
  });

  it('gives harmonies a bus chain copied from the vocal chain when they have none', () => {
    const voice = { id: 'h1', name: 'Third above', steps: 2, levelDb: -6, pan: 0.35, mute: false, solo: false, offSections: [] };
    const ui = validateSessionManifest(file((m) => Object.assign(m.ui.mix, { chain: plainChain(), harmonies: [voice] })));
    expect(ui.mix.harmonyChain).toEqual(plainChain());
  });

  it('never opens playing, and without any render on the original', () => {
    const ui = validateSessionManifest(
      file((m) => {
        delete m.render;
        m.ui.renderSettings = null;
        m.ui.review = { source: 'corrected', playing: true, positionSeconds: 2, loop: null };
      }),
    );
    expect(ui.review).toEqual({ source: 'original', playing: false, positionSeconds: 2, loop: null });
  });

  it('restores the lead with its recording, analysis, history and kept render', () => {
    const state = restoreSessionState(file(), ALL_FEATURES);
    expect(state.source).toEqual({ kind: 'ready', audio: recording(60) });
    expect(state.analysis.kind === 'ready' && state.analysis.analysis.analysisId).toBe('analysis-1');
    expect(state.render).toEqual({ kind: 'done', render: renderOf(recording(60)), settings: lead.settings });
    expect(state.capabilities).toEqual(ALL_FEATURES);
    expect(state.settings).toEqual(lead.settings);
  });

  it.each<[unknown, boolean]>([
    [{ bypass: true, state: JSON.stringify({ classId: 'a', component: 'b', controller: 'c' }) }, true],
    [{ bypass: 'no', state: JSON.stringify({ classId: 'a', component: 'b', controller: 'c' }) }, false],
    [{ bypass: true, state: JSON.stringify({ classId: 'a', component: 'b' }) }, false],
    [{ bypass: true, state: 'not json' }, false],
    [null, false],
  ])('a legacy plugin slot %j is accepted: %s', (value, accepted) => {
    expect(isLegacyPluginSlot(value)).toBe(accepted);
  });
});

import { describe, expect, it } from 'vitest';
import { defaultMixEffects } from '../audio/mixEffectSettings';
import { lane, chain as plainChain } from '../testing/chains';
import { ALL_FEATURES, analysisOf, leadState, manifestOf, recording, renderOf } from '../testing/sessions';
import { isLegacyPluginSlot, restoreSessionState, validateSessionManifest } from './sessionManifest';
import { errorSaying } from '../testing/sentences';

type Loose = Record<string, any>;
// The sentence the user reads, written out: a changed text must fail here.
const INVALID_SESSION = 'This session contains invalid settings and was not opened. Your current session is unchanged.';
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
const edit = (patch: Loose) => (m: Loose) => void Object.assign(m.ui.settings, patch);
const mixOf = (patch: Loose) => (m: Loose) => void Object.assign(m.ui.mix, patch);
const pianoOf = (patch: Loose) => (m: Loose) => void Object.assign(m.ui.piano, patch);
const singerWith = (patch: Loose) => (m: Loose) => {
  const s = singer('singer-a');
  Object.assign(s.entry, patch);
  withSingers(m, s);
};

/** Every range of the check at one of its ends, all in one file. */
function atLimits(high: boolean) {
  const at = (lower: number, upper: number) => (high ? upper : lower);
  return (m: Loose) => {
    const s = singer('singer-a', 30, at(-600, 600));
    Object.assign(s.entry, { levelDb: at(-60, 12), pan: at(-1, 1) });
    withSingers(m, s);
    Object.assign(m.ui.mix, { vocalLevel: at(0, 2), backingLevel: at(0, 1), offset: at(-30, 30), metronomeLevel: at(0, 1) });
    Object.assign(m.ui.settings, {
      correctionAmount: at(0, 1),
      correctionSpeedMs: at(0, 500),
      vibratoAmount: at(0, 1),
      vibrato: { reduction: at(0, 1), limitCents: at(10, 200) },
      noteGain: [{ noteId: 'n1', gainDb: at(-12, 12) }],
      noteTiming: [{ noteId: 'n1', offsetSeconds: at(-0.5, 0.5) }],
      noteCorrection: [{ noteId: 'n1', amount: at(0, 1) }],
      noteAttacks: [{ noteId: 'n1', amount: at(0, 1), shiftCents: at(-200, 200), durationMs: at(40, 1500) }],
      noteOverrides: [{ noteId: 'n1', mode: 'target', midi: at(0, 127) }],
      quantization: { enabled: true, bpm: at(40, 240), phaseSeconds: at(-30, 30), subdivision: at(1, 4), strength: at(0, 1) },
    });
    const song = high ? 630 : 60;
    m.ui.review = { source: 'corrected', playing: false, positionSeconds: at(0, song), loop: { startSeconds: at(0, song - 1), endSeconds: at(1, song) } };
    m.ui.piano = {
      time: { start: at(0, 60), span: at(0.001, 60) },
      pitch: { low: at(-100, 200), high: at(-100, 300) },
      original: true,
      corrected: false,
      beatsPerBar: at(1, 12),
      barOffsetBeats: at(-128, 128),
    };
  };
}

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
    ['a meter of 32 pulses a bar', pianoOf({ meter: { numerator: 32, denominator: 16 } })],
    ['a vocal chain lane returning +12 dB', mixOf({ chain: plainChain({ lanes: [lane('l', { returnDb: 12 })] }) })],
    ['a vocal chain keyed by a singer', (m) => {
      withSingers(m, singer('singer-a'));
      m.ui.mix.vocalChains = { 'singer-a': plainChain() };
    }],
    ['the same vibrato entry twice in a past step', (m) => void (m.ui.history.past = past(1, { noteVibrato: [vibrato('n1', 0.5), vibrato('n1', 0.5)] }))],
    ['an older file with a single plugin', (m) => void (m.ui.mix.vst3 = { bypass: false, state: JSON.stringify({ classId: 'c', component: '', controller: '' }) })],
    ['every range at its lower end', atLimits(false)],
    ['every range at its upper end', atLimits(true)],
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
    // One rule a row, each just past its limit.
    ['a singer id with a space', (m) => withSingers(m, singer('singer a'))],
    ['a singer id of 65 characters', (m) => withSingers(m, singer('s'.repeat(65)))],
    ['two singers with one id', (m) => withSingers(m, singer('singer-a'), singer('singer-a'))],
    ['a singer name of 81 characters', singerWith({ name: 'A'.repeat(81) })],
    ['a singer level of 12.5 dB', singerWith({ levelDb: 12.5 })],
    ['a singer pan of 1.01', singerWith({ pan: 1.01 })],
    ['a singer pan of \u22121.01', singerWith({ pan: -1.01 })],
    ['a singer offset of 600.5 s', singerWith({ offsetSeconds: 600.5 })],
    ['a singer mute that is not a boolean', singerWith({ mute: 'no' })],
    ['a singer entry without its recording', (m) => {
      withSingers(m, singer('singer-a'));
      m.vocals = [];
    }],
    ['a singer recording without its entry', (m) => {
      withSingers(m, singer('singer-a'));
      m.ui.vocals = [];
    }],
    ['a render that is not a record', (m) => {
      m.render = 'render-1';
      m.ui.renderSettings = null;
    }],
    ['an analysis without frames', (m) => void delete m.analysis.frames],
    ['render settings that break a rule', (m) => void (m.ui.renderSettings = { ...settings, correctionAmount: 1.1 })],
    ['a review of neither side', (m) => void (m.ui.review.source = 'both')],
    ['a zero-length loop', (m) => void (m.ui.review.loop = { startSeconds: 3, endSeconds: 3 })],
    ['a loop starting before 0', (m) => void (m.ui.review.loop = { startSeconds: -0.5, endSeconds: 3 })],
    ['a vocal level of 2.1', mixOf({ vocalLevel: 2.1 })],
    ['an instrumental level of 1.1', mixOf({ backingLevel: 1.1 })],
    ['an instrumental offset of \u221230.5 s', mixOf({ offset: -30.5 })],
    ['a mute switch that is not a boolean', mixOf({ vocalMuted: 1 })],
    ['a metronome level of 1.1', mixOf({ metronomeLevel: 1.1 })],
    ['effects out of their range', mixOf({ effects: { ...defaultMixEffects, eq: { ...defaultMixEffects.eq, highpassHz: 201 } } })],
    ['a master chain that is not a chain', mixOf({ masterChain: { slots: 'none' } })],
    ['harmony voices that fail their check', mixOf({ harmonies: [{ id: 'h1' }] })],
    ['a lead-off section id of 201 characters', mixOf({ leadOffSections: ['s'.repeat(201)] })],
    ['a view starting after the recording', pianoOf({ time: { start: 60.5, span: 1 } })],
    ['a view narrower than 1 ms', pianoOf({ time: { start: 0, span: 0.0009 } })],
    ['a pitch range whose top is under its bottom', pianoOf({ pitch: { low: 60, high: 59 } })],
    ['a pitch range from MIDI note \u2212101', pianoOf({ pitch: { low: -101, high: 60 } })],
    ['a curve switch that is not a boolean', pianoOf({ original: 'yes' })],
    ['a ruler in bars', pianoOf({ ruler: 'bars' })],
    ['13 beats a bar in the older form', pianoOf({ beatsPerBar: 13 })],
    ['a meter of 0 beats', pianoOf({ meter: { numerator: 0, denominator: 4 } })],
    ['a meter of 33 pulses a bar', pianoOf({ meter: { numerator: 33, denominator: 16 } })],
    ['a vocal chain lane returning +12.5 dB', mixOf({ chain: plainChain({ lanes: [lane('l', { returnDb: 12.5 })] }) })],
    ['a short bar as long as the meter', pianoOf({ shortBars: [{ bar: 2, numerator: 4, denominator: 4 }] })],
    ['a bar offset of 129 beats', pianoOf({ barOffsetBeats: 129 })],
    ['a history that is not a record', (m) => void (m.ui.history = [])],
    ['a future step that breaks a rule', (m) => void (m.ui.history.future = past(1, { correctionAmount: 1.1 }))],
    ['a profile other than natural', edit({ profile: 'robotic' })],
    ['a formant switch that is not a boolean', edit({ preserveFormants: 1 })],
    ['a vibrato switch that is not a boolean', edit({ preserveVibrato: 'on' })],
    ['a correction amount of 1.1', edit({ correctionAmount: 1.1 })],
    ['a correction speed of 501 ms', edit({ correctionSpeedMs: 501 })],
    ['note overrides that are not a list', edit({ noteOverrides: {} })],
    ['a split after the recording', edit({ noteSplits: [{ noteId: 'n1', atSeconds: 60.5 }] })],
    ['a merge of three notes', edit({ noteMerges: [{ noteIds: ['n1', 'n2', 'n3'] }] })],
    ['a marker after the recording', edit({ markers: [{ id: 'm1', label: 'Verse', seconds: 60.5 }] })],
    ['a chord ending over a minute past the recording', edit({ chords: [{ start: 0, end: 120.5, root: 0, quality: 'maj' }] })],
    ['a held-note id of 201 characters', edit({ harmonyHoldNotes: ['n'.repeat(201)] })],
    ['20,001 chord-note ids', edit({ harmonyChordNotes: Array.from({ length: 20_001 }, () => 'n1') })],
    ['a note gain of 12.5 dB', edit({ noteGain: [{ noteId: 'n1', gainDb: 12.5 }] })],
    ['two gains for one note', edit({ noteGain: [{ noteId: 'n1', gainDb: 1 }, { noteId: 'n1', gainDb: 2 }] })],
    ['a vibrato limit of 9 cents', edit({ vibrato: { reduction: 0.5, limitCents: 9 } })],
    ['a vibrato reduction of 1.1', edit({ vibrato: { reduction: 1.1, limitCents: null } })],
    ['vibrato for an unknown note', edit({ noteVibrato: [vibrato('n9', 0.5)] })],
    ['a vibrato amount of 1.1', edit({ vibratoAmount: 1.1 })],
    ['a key on H', edit({ keyOverride: { tonic: 'H', scale: 'major' } })],
    ['a key in a dorian scale', edit({ keyOverride: { tonic: 'D', scale: 'dorian' } })],
    ['an override to MIDI note 60.5', edit({ noteOverrides: [{ noteId: 'n1', mode: 'target', midi: 60.5 }] })],
    ['an override to MIDI note 128', edit({ noteOverrides: [{ noteId: 'n1', mode: 'target', midi: 128 }] })],
    ['an override of another mode', edit({ noteOverrides: [{ noteId: 'n1', mode: 'bypass' }] })],
    ['a note timing offset of 0.51 s', edit({ noteTiming: [{ noteId: 'n1', offsetSeconds: 0.51 }] })],
    ['a note timing offset of \u22120.51 s', edit({ noteTiming: [{ noteId: 'n1', offsetSeconds: -0.51 }] })],
    ['a note timing for an unknown note', edit({ noteTiming: [{ noteId: 'n9', offsetSeconds: 0.1 }] })],
    ['a note correction of 1.1', edit({ noteCorrection: [{ noteId: 'n1', amount: 1.1 }] })],
    ['an attack of 39 ms', edit({ noteAttacks: [{ noteId: 'n1', amount: 0.5, shiftCents: 0, durationMs: 39 }] })],
    ['an attack shift of 201 cents', edit({ noteAttacks: [{ noteId: 'n1', amount: 0.5, shiftCents: 201, durationMs: 100 }] })],
    ['a grid of 241 BPM', edit({ quantization: { enabled: true, bpm: 241, phaseSeconds: 0, subdivision: 2, strength: 1 } })],
    ['a grid of three subdivisions', edit({ quantization: { enabled: true, bpm: 120, phaseSeconds: 0, subdivision: 3, strength: 1 } })],
    ['a grid phase of 30.5 s', edit({ quantization: { enabled: true, bpm: 120, phaseSeconds: 30.5, subdivision: 2, strength: 1 } })],
    ['a grid strength of 1.1', edit({ quantization: { enabled: true, bpm: 120, phaseSeconds: 0, subdivision: 2, strength: 1.1 } })],
    ['a grid switch that is not a boolean', edit({ quantization: { enabled: 'yes', bpm: 120, phaseSeconds: 0, subdivision: 2, strength: 1 } })],
  ])('refuses %s', (_name, change) => {
    expect(() => validateSessionManifest(file(change))).toThrow(errorSaying(INVALID_SESSION));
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

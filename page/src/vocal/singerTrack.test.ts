import { describe, expect, it } from 'vitest';
import type { AudioMetadata, CorrectedAudio, ImplementedFeatures } from '../domain/audio';
import { initialSettings, sessionReducer, type VocalSettings } from '../domain/session';
import {
  createSingerTrack,
  dispatchToSinger,
  newSingerId,
  singerNameFromFile,
  singerRefs,
  singerSaveRecord,
  songLength,
  type SingerTrack,
} from './singerTrack';

const CAPABILITIES: ImplementedFeatures = { import: true, analysis: true, tuning: true, playback: true, export: false };

export const recording = (fileName: string, durationSeconds = 10, assetId = `asset-${fileName}`): AudioMetadata => ({
  assetId,
  fileName,
  format: 'wav',
  durationSeconds,
  sampleRateHz: 48000,
  channels: 1,
  bitDepth: 16,
});

const singer = (id: string, durationSeconds = 10, offsetSeconds = 0): SingerTrack => ({
  ...createSingerTrack(id, recording(`${id}.wav`, durationSeconds), CAPABILITIES),
  offsetSeconds,
});

describe('a new singer', () => {
  const long = 'x'.repeat(100);
  // 79 units, then a character of two units that the cut at 80 would split.
  const split = `${'a'.repeat(79)}😀tail`;
  it.each([
    ['take 2.final.wav', 'take 2.final'],
    ['.wav', 'Vocal'],
    ['   .wav', 'Vocal'],
    ['alto', 'alto'],
    [`${long}.wav`, 'x'.repeat(80)],
    [`${split}.wav`, 'a'.repeat(79)],
  ])('from a file named %j is named %j', (file, name) => {
    expect(createSingerTrack('singer-1', recording(file), CAPABILITIES).name).toBe(name);
    expect(singerNameFromFile(file)).toBe(name);
  });

  it('takes only the lead’s key and beat grid, and starts from the default correction', () => {
    const lead: VocalSettings = {
      ...initialSettings,
      keyOverride: { tonic: 'D', scale: 'minor' },
      quantization: { enabled: true, bpm: 96, phaseSeconds: 0.25, subdivision: 4, strength: 1 },
      correctionAmount: 0.9,
      correctionSpeedMs: 20,
      noteOverrides: [{ noteId: 'n1', mode: 'target', midi: 60 }],
      markers: [{ id: 'm', label: 'Verse', seconds: 1 }],
    };
    const track = createSingerTrack('singer-1', recording('a.wav'), CAPABILITIES, lead);
    expect(track.session.settings).toEqual({ ...initialSettings, keyOverride: lead.keyOverride, quantization: lead.quantization });
    expect(track.session.settings.correctionAmount).toBe(0.5);
    expect(track.session.settings.correctionSpeedMs).toBe(100);
    expect(track.session.capabilities).toBe(CAPABILITIES);
    expect([track.session.source.kind, track.session.analysis.kind, track.session.render.kind, track.session.review.source]).toEqual([
      'ready',
      'none',
      'none',
      'original',
    ]);
    expect(track).toMatchObject({ levelDb: 0, pan: 0, mute: false, solo: false, offsetSeconds: 0, piano: null });
  });

  it('has an id of "singer-" and a version-4 UUID', () => {
    expect(newSingerId()).toMatch(/^singer-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe('the singers’ list', () => {
  it('moves one singer’s state on and keeps the others the same objects', () => {
    const tracks = [singer('singer-a'), singer('singer-b')];
    const next = dispatchToSinger(tracks, 'singer-b', { type: 'analyse/started' });
    expect(next[0]).toBe(tracks[0]);
    expect(next[1].session.analysis.kind).toBe('busy');
  });

  it('saves the track without its live state, and names what the core holds', () => {
    const render = { renderId: 'r1', assetId: 'asset-s.wav' } as CorrectedAudio;
    let track = singer('s');
    track = { ...track, session: sessionReducer(sessionReducer(track.session, { type: 'render/started' }), { type: 'render/succeeded', render }) };
    const saved = singerSaveRecord(track);
    expect(saved).not.toHaveProperty('session');
    expect(saved).toMatchObject({ id: 's', name: 's', settings: track.session.settings, history: track.session.history, renderSettings: track.session.settings });
    expect(singerRefs(track)).toEqual({ id: 's', assetId: 'asset-s.wav', analysisId: null, renderId: 'r1' });
    expect(singerSaveRecord(singer('t')).renderSettings).toBeNull();
  });

  it.each([
    ['a 20 s singer at 15 s past a 30 s lead', 30, [[20, 15]], 35],
    ['a 20 s singer at -25 s adds nothing', 30, [[20, -25]], 30],
    ['no lead: the singer alone', 0, [[12, 3]], 15],
    ['no singers', 8, [], 8],
  ])('the song length of %s', (_name, lead, singers, length) => {
    expect(songLength(lead as number, (singers as number[][]).map(([d, o], i) => singer(`s${i}`, d, o)))).toBe(length);
  });
});

import { describe, expect, it } from 'vitest';
import { initialSessionState, sessionReducer } from '../domain/session';
import { ALL_FEATURES, edited, leadState, recording } from '../testing/sessions';
import { createSingerTrack, type SingerTrack } from '../vocal/singerTrack';
import { panToStereo, placeOnSongTimeline, singerExportProblem } from './exportSingers';

// The sentences the user reads, written out: a changed text must fail here.
const SINGER_NOT_APPLIED = 'Apply correction for each edited singer before exporting, or mute that singer to leave them out.';

const round = (channels: Float32Array[]) => channels.map((c) => Array.from(c, (v) => Number(v.toFixed(4))));

describe('placeOnSongTimeline', () => {
  const channels = [Float32Array.of(1, 2, 3)];
  it.each([
    ['later on the song', 6, 0.25, [[0, 0, 1, 2, 3, 0]]],
    ['before the song: the first frames dropped', 5, -0.25, [[3, 0, 0, 0, 0]]],
    ['cut at the song end', 4, 0.25, [[0, 0, 1, 2]]],
    ['past the song end: silence', 3, 0.5, [[0, 0, 0]]],
  ] as const)('%s', (_, frames, offset, expected) => {
    expect(round(placeOnSongTimeline(channels, 8, frames / 8, offset))).toEqual(expected);
  });
});

describe('panToStereo', () => {
  it.each([
    ['mono in the centre keeps its power', [[1]], 0, 1, [[0.7071], [0.7071]]],
    ['mono hard left', [[1]], -1, 0.5, [[0.5], [0]]],
    ['stereo in the centre unchanged', [[1], [0.5]], 0, 1, [[1], [0.5]]],
    ['stereo half right lowers only the left', [[1], [1]], 0.5, 1, [[0.7071], [1]]],
  ] as const)('%s', (_, input, pan, gain, expected) => {
    expect(round(panToStereo(input.map((c) => Float32Array.from(c)), pan, gain))).toEqual(expected);
  });
});

describe('singerExportProblem', () => {
  const singer = (session: SingerTrack['session'], mute = false): SingerTrack => ({
    ...createSingerTrack('singer-a', recording(10, 'asset-a'), ALL_FEATURES),
    session,
    mute,
  });
  const applied = leadState(recording(10, 'asset-a'));
  const stale = edited(applied, { ...applied.settings, correctionAmount: 0.25 });
  const neverAnalysed = sessionReducer(initialSessionState, { type: 'import/succeeded', audio: recording(10, 'asset-a') });

  it.each([
    ['an applied singer', [singer(applied)], true, null],
    ['an edited singer not applied', [singer(applied), singer(stale)], true, SINGER_NOT_APPLIED],
    ['an edited singer that is muted', [singer(stale, true)], true, null],
    ['a singer never analysed goes out as recorded', [singer(neverAnalysed)], true, null],
    ['the original vocal takes no render', [singer(stale)], false, null],
  ] as const)('%s', (_, tracks, corrected, problem) => {
    expect(singerExportProblem(tracks, corrected)).toBe(problem);
  });
});

import { describe, expect, it } from 'vitest';
import {
  defaultExportChoice,
  exportContentId,
  exportFileInfo,
  exportProblem,
  exportSummary,
  isPlainRenderExport,
  withExportContent,
  type ExportChoice,
} from './exportChoice';

const choice = (patch: Partial<ExportChoice>): ExportChoice => ({ ...defaultExportChoice, ...patch });
const loop = (startSeconds: number, endSeconds: number) => ({ startSeconds, endSeconds });

describe('exportProblem', () => {
  it.each([
    ['nothing blocks the default', choice({}), true, 48000, null],
    ['an instrumental chosen without one', choice({ instrumental: true }), false, 48000, 'Add an instrumental in Tracks to export it with the vocal.'],
    ['the instrumental wins over the MP3 rule', choice({ instrumental: true, format: 'mp3-320' }), false, 96000, 'Add an instrumental in Tracks to export it with the vocal.'],
    ['MP3 of a 96 kHz lead', choice({ format: 'mp3-192' }), true, 96000, 'MP3 supports up to 48 kHz; this recording is 96 kHz. Choose WAV.'],
    ['MP3 of an 88.2 kHz lead', choice({ format: 'mp3-128' }), true, 88200, 'MP3 supports up to 48 kHz; this recording is 88.2 kHz. Choose WAV.'],
    ['MP3 of an 8 kHz lead has the same sentence, though below 48 kHz', choice({ format: 'mp3-320' }), true, 8000, 'MP3 supports up to 48 kHz; this recording is 8 kHz. Choose WAV.'],
    ['MP3 of an 11.025 kHz lead', choice({ format: 'mp3-320' }), true, 11025, 'MP3 supports up to 48 kHz; this recording is 11.025 kHz. Choose WAV.'],
    ['MP3 at 16 kHz', choice({ format: 'mp3-320' }), true, 16000, null],
    ['MP3 of an unknown rate', choice({ format: 'mp3-320' }), true, null, null],
    ['WAV of a 96 kHz lead', choice({ format: 'wav16' }), true, 96000, null],
    ['a 40 ms loop', choice({ range: loop(1, 1.04) }), true, 48000, 'The loop selection is too short to export.'],
    ['a 50 ms loop', choice({ range: loop(2, 2.05) }), true, 48000, null],
    ['MP3 wins over a short loop', choice({ format: 'mp3-320', range: loop(1, 1.01) }), true, 96000, 'MP3 supports up to 48 kHz; this recording is 96 kHz. Choose WAV.'],
  ] as const)('%s', (_, c, hasBacking, sampleRateHz, expected) => {
    expect(exportProblem(c, { hasBacking, sampleRateHz })).toBe(expected);
  });
});

describe('exportFileInfo', () => {
  it.each([
    ['corrected vocal as WAV', choice({}), 'take3.wav', 'take3-corrected.wav', '24-bit WAV'],
    ['original with the instrumental over the loop as MP3', choice({ vocal: 'original', instrumental: true, format: 'mp3-192', range: loop(1, 3) }), 'take3.wav', 'take3-original-mix-loop.mp3', 'MP3 audio'],
    ['the mix, 16-bit', choice({ instrumental: true, format: 'wav16' }), 'take3.wav', 'take3-mix.wav', '16-bit WAV'],
    ['the original alone', choice({ vocal: 'original' }), 'a.flac', 'a-original.wav', '24-bit WAV'],
    ['only the last extension goes', choice({}), 'vocal.take.wav', 'vocal.take-corrected.wav', '24-bit WAV'],
    ['a name that is only an extension', choice({}), '.wav', 'vocal-corrected.wav', '24-bit WAV'],
    ['no lead file name', choice({}), null, 'vocal-corrected.wav', '24-bit WAV'],
    ['a name without extension', choice({ format: 'mp3-128' }), 'song', 'song-corrected.mp3', 'MP3 audio'],
  ] as const)('%s', (_, c, leadName, defaultName, filterName) => {
    const info = exportFileInfo(c, leadName);
    expect(info).toEqual({ defaultName, extension: defaultName.slice(defaultName.lastIndexOf('.') + 1), filterName });
  });
});

describe('exportSummary', () => {
  it.each([
    ['the default of a mono lead', choice({}), 1, 'Mono WAV 24-bit · raw corrected vocal · new file, never overwrites'],
    ['a stereo lead', choice({}), 2, 'Stereo WAV 24-bit · raw corrected vocal · new file, never overwrites'],
    ['effects make it stereo', choice({ effects: true, format: 'mp3-320' }), 1, 'Stereo MP3 320 kbps · corrected vocal, with mix effects · new file, never overwrites'],
    ['the mix at levels as set', choice({ instrumental: true, format: 'wav16' }), 1, 'Stereo WAV 16-bit · raw corrected vocal with the instrumental, levels as set · new file, never overwrites'],
    ['the original mix with effects over the loop', choice({ vocal: 'original', instrumental: true, effects: true, range: loop(0, 1) }), 1, 'Stereo WAV 24-bit · original vocal, no pitch or timing changes with the instrumental, with mix effects · loop only · new file, never overwrites'],
    ['the original alone', choice({ vocal: 'original', format: 'mp3-128' }), 1, 'Mono MP3 128 kbps · original vocal, no pitch or timing changes · new file, never overwrites'],
  ] as const)('%s', (_, c, channels, expected) => {
    expect(exportSummary(c, channels)).toBe(expected);
  });
});

describe('contents and the plain road', () => {
  it('maps a content row onto the choice and back, an unknown id to the first row', () => {
    const mix = withExportContent(choice({ effects: true, format: 'mp3-192' }), 'original-mix');
    expect(mix).toEqual(choice({ vocal: 'original', instrumental: true, effects: true, format: 'mp3-192' }));
    expect(exportContentId(mix)).toBe('original-mix');
    expect(exportContentId(withExportContent(mix, 'nonsense'))).toBe('vocal');
  });

  it.each([
    ['the default', choice({}), true],
    ['the original', choice({ vocal: 'original' }), false],
    ['with the instrumental', choice({ instrumental: true }), false],
    ['with effects', choice({ effects: true }), false],
    ['16-bit', choice({ format: 'wav16' }), false],
    ['a loop', choice({ range: loop(0, 1) }), false],
  ] as const)('plain render export: %s', (_, c, expected) => {
    expect(isPlainRenderExport(c)).toBe(expected);
  });
});

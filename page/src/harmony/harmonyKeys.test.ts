import { describe, expect, it } from 'vitest';
import type { SongChord } from '../domain/session';
import { chordMoveKey, nativeVoiceKey, scopeText } from './harmonyKeys';
import { importedHarmonyVoice, newHarmonyVoice, type HarmonyVoice } from './harmonyVoice';
import { inputsWith, scope, settings } from './testing/engineFixture';

const voice = newHarmonyVoice([], 2, 'h1');
const inputs = inputsWith();
const chords: SongChord[] = [{ start: 0, end: 2, root: 9, quality: 'min' }];
const rvc = { modelKey: 'rvc1-0123456789abcdef', modelName: 'Mine' };

describe('nativeVoiceKey', () => {
  it.each<[string, HarmonyVoice]>([
    ['level', { ...voice, levelDb: -12 }],
    ['pan', { ...voice, pan: 0.8 }],
    ['mute', { ...voice, mute: true }],
    ['name', { ...voice, name: 'Top' }],
    ['sections', { ...voice, offSections: ['song-start'] }],
    ['chain', { ...voice, chain: { slots: [] } as unknown as HarmonyVoice['chain'] }],
  ])('%s leaves the key alone', (_name, changed) => {
    expect(nativeVoiceKey(changed, inputs, scope)).toBe(nativeVoiceKey(voice, inputs, scope));
  });

  it('one trained voice or another shares the key', () => {
    const other = { modelKey: 'rvc1-fedcba9876543210', modelName: 'Other' };
    expect(nativeVoiceKey({ ...voice, rvc }, inputs, scope)).toBe(nativeVoiceKey({ ...voice, rvc: other }, inputs, scope));
  });

  it.each<[string, HarmonyVoice, ReturnType<typeof inputsWith>]>([
    ['interval', { ...voice, steps: 4 }, inputs],
    ['native to trained', { ...voice, rvc }, inputs],
    ['chords while followed', { ...voice, followChords: true }, inputsWith({ chords })],
    ['chord notes', voice, inputsWith({ chordNotes: ['n1'], chords })],
    ['hold notes', voice, inputsWith({ holdNotes: ['n1'] })],
    ['render settings', voice, inputsWith({ settings: { ...settings, correctionAmount: 0.3 } })],
    ['key', voice, inputsWith({ key: null })],
  ])('%s changes the key', (_name, changed, changedInputs) => {
    const followed = changed.followChords ? { ...voice, followChords: true } : voice;
    expect(nativeVoiceKey(changed, changedInputs, scope)).not.toBe(nativeVoiceKey(followed, inputs, scope));
  });

  it('chords nobody uses leave the key alone; page-only settings never count', () => {
    const withMarkers = inputsWith({ chords, settings: { ...settings, markers: [{ id: 'm', label: 'Verse', seconds: 1 }] } });
    expect(nativeVoiceKey(voice, withMarkers, scope)).toBe(nativeVoiceKey(voice, inputs, scope));
  });

  it('an imported voice is keyed by the recording and its file only; generated voices need inputs', () => {
    const imported = importedHarmonyVoice([], 'h2', { fileId: 'f1', fileName: 'take.wav' });
    expect(nativeVoiceKey(imported, null, scope)).toBe('file|asset-1|8000|8000|f1');
    expect(nativeVoiceKey(voice, null, scope)).toBeNull();
    expect(scopeText(null, inputs)).toBe('|analysis-1|8000|');
  });
});

describe('chordMoveKey', () => {
  const imported = importedHarmonyVoice([], 'h2', { fileId: 'f1', fileName: 'take.wav' });
  it.each<[string, ReturnType<typeof inputsWith>, boolean]>([
    ['no chord notes: no move', inputsWith({ chords }), false],
    ['no chords: no move', inputsWith({ chordNotes: ['n1'] }), false],
    ['both: a move', inputsWith({ chords, chordNotes: ['n1'] }), true],
  ])('%s', (_name, given, moves) => {
    expect(chordMoveKey(imported, given, scope) !== null).toBe(moves);
    expect(chordMoveKey(voice, given, scope)).toBeNull();
  });
});

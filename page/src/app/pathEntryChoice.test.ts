import { describe, expect, it, vi } from 'vitest';
import type { PathEntryMode } from '../importing/pathEntryTexts';
import { choosePathEntry } from './pathEntryChoice';

describe('a typed path', () => {
  it.each<[PathEntryMode, unknown[]]>([
    ['session', [['frame', { type: 'dialog/close' }], ['openSession', '/a/take.pmsession']]],
    ['singer', [['frame', { type: 'dialog/close' }], ['addSinger', '/a/take.pmsession']]],
    ['harmony', [['frame', { type: 'dialog/close' }], ['addHarmony', '/a/take.pmsession']]],
    ['vocal', [['frame', { type: 'dialog/open', dialog: { kind: 'preview', path: '/a/take.pmsession', purpose: 'vocal' } }]]],
    ['backing', [['frame', { type: 'dialog/open', dialog: { kind: 'preview', path: '/a/take.pmsession', purpose: 'backing' } }]]],
  ])('in mode %s closes the dialog before its flow starts, or opens the preview', (mode, expected) => {
    const calls: unknown[] = [];
    const log = (name: string) => vi.fn((arg: unknown) => void calls.push([name, arg]));
    choosePathEntry(mode, '/a/take.pmsession', { frame: log('frame'), openSession: log('openSession'), addSinger: log('addSinger'), addHarmony: log('addHarmony') });
    expect(calls).toEqual(expected);
  });
});

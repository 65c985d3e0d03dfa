// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { chain, slot } from '../testing/chains';
import { chainForTarget, chainTargets, setChainForTarget } from './chainTargets';
import type { HarmonyVoice } from '../harmony/harmonyVoice';
import type { MixState } from './mixState';

const voice = (id: string, patch: Partial<HarmonyVoice> = {}): HarmonyVoice => ({
  id,
  name: '',
  steps: 2,
  levelDb: -6,
  pan: 0,
  mute: false,
  solo: false,
  offSections: [],
  ...patch,
});
const A = chain({ pre: [slot('a')] });
const B = chain({ pre: [slot('b')] });
const mix: MixState = {
  vocalLevel: 1,
  backingLevel: 0.15,
  offset: 0,
  backingName: null,
  chain: A,
  instrumentalChain: B,
  vocalChains: { 'singer-2': B, 'singer-1': A },
  harmonies: [voice('h1', { chain: B }), voice('h2')],
};

describe('where a target chain lives in the mix', () => {
  it.each([
    { target: 'vocal', expected: A },
    { target: 'instrumental', expected: B },
    { target: 'master', expected: undefined },
    { target: 'harmonies', expected: undefined },
    { target: 'anything else', expected: undefined },
    { target: 'singer:singer-1', expected: A },
    { target: 'singer:gone', expected: undefined },
    { target: 'harmony:h1', expected: B },
    { target: 'harmony:h2', expected: undefined },
  ])('$target', ({ target, expected }) => {
    expect(chainForTarget(mix, target)).toBe(expected);
  });

  it('lists fixed targets, every harmony voice, then each singer with a chain in key order', () => {
    expect(chainTargets(mix)).toEqual([
      'vocal',
      'harmonies',
      'instrumental',
      'master',
      'harmony:h1',
      'harmony:h2',
      'singer:singer-2',
      'singer:singer-1',
    ]);
  });

  it.each([
    { name: 'a fixed target', target: 'master', member: 'masterChain' },
    { name: 'an unknown key writes the harmony bus', target: 'bus?', member: 'harmonyChain' },
  ])('$name is set and removed', ({ target, member }) => {
    const set = setChainForTarget(mix, target, A);
    expect(set[member as keyof MixState]).toBe(A);
    expect(set.chain).toBe(mix.chain);
    expect(member in setChainForTarget(set, target, undefined)).toBe(false);
  });

  it('a singer entry is set, removed, and the map goes when it empties', () => {
    const set = setChainForTarget(mix, 'singer:singer-3', A);
    expect(set.vocalChains).toEqual({ 'singer-2': B, 'singer-1': A, 'singer-3': A });
    expect(mix.vocalChains).not.toHaveProperty('singer-3');
    const one = setChainForTarget(setChainForTarget(mix, 'singer:singer-1', undefined), 'singer:singer-2', undefined);
    expect('vocalChains' in one).toBe(false);
    expect(one.harmonies).toBe(mix.harmonies);
  });

  it('a harmony voice chain is replaced on that voice only', () => {
    const set = setChainForTarget(mix, 'harmony:h2', A);
    expect(set.harmonies?.[1].chain).toBe(A);
    expect(set.harmonies?.[0]).toBe(mix.harmonies?.[0]);
    expect('chain' in (setChainForTarget(mix, 'harmony:h1', undefined).harmonies?.[0] ?? {})).toBe(false);
  });
});
